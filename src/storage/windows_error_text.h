#pragma once
// The system's own text for a Win32 error code, as UTF-8, for the box store's messages on Windows.

#include <string>

namespace quillmar {

// Read through FormatMessageW in the user's language, so that letters outside the ANSI code page
// (Turkish ş, ğ, ı) survive; without the full stop and line break Windows ends it with.
std::string windowsErrorText(unsigned long code);

}  // namespace quillmar
