#pragma once
// Strict UTF-8 validation shared by the encoder and the decoder: no overlong forms, no
// surrogates, nothing above U+10FFFF, no cut-off sequences.

#include <cstdint>
#include <string_view>

namespace quillmar {

bool isValidUtf8(std::string_view text);

}  // namespace quillmar
