#pragma once
// Error texts of the Windows cores: what was attempted, then the system's own message.

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmar::windows {

// The system's text for a Win32 error code in the user's language, as UTF-8, without the full
// stop and line break Windows ends it with.
std::string systemMessage(unsigned long code);

// `code` is a Win32 error code (GetLastError, or what a registry function returns).
Error win32Error(std::string_view action, unsigned long code);

// UTF-8 of a wide text, for messages and for programs whose output is UTF-8.
std::string utf8Of(std::wstring_view text);

}  // namespace quillmar::windows
