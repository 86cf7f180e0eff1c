#pragma once
// Puts a finished temporary file in the place of `path` in one step, so readers see either the old
// file or the new one, never a torn one.

#include <filesystem>

#include "common/result.h"

namespace quillmar::detail {

Status moveOver(const std::filesystem::path& temporary, const std::filesystem::path& path);

}  // namespace quillmar::detail
