#pragma once
// The per-user registration of the URL scheme "quillmar" in the Windows registry, and the path of
// the running executable it names. Plain Win32, no Qt: built and tested with mingw-w64 under Wine.

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmar::windows {

// Under HKEY_CURRENT_USER.
inline constexpr wchar_t kUrlSchemeKey[] = L"Software\\Classes\\quillmar";
inline constexpr wchar_t kUrlSchemeCommandKey[] = L"shell\\open\\command";

// `executablePath` in double quotes, a space, and "%1" in double quotes: the shell starts the
// executable with the opened URL as its only argument.
std::wstring urlSchemeCommand(std::wstring_view executablePath);

// Writes exactly two values, creating the keys that are missing and overwriting the values:
// "URL Protocol" = "" (REG_SZ) in kUrlSchemeKey, and the default value of kUrlSchemeCommandKey
// below it = urlSchemeCommand(executablePath) (REG_SZ). Nothing else is written, nothing removed.
// `executablePath` must be a full path; a path that cannot be quoted (empty, or holding a double
// quote) is refused before the registry is touched.
Status registerUrlScheme(std::wstring_view executablePath);

// The full path of this process's executable, of any length; empty when Windows gives none.
std::wstring runningExecutablePath();

}  // namespace quillmar::windows
