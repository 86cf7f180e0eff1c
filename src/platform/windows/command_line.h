#pragma once
// The process's arguments from its wide command line, split by the rules every Windows program
// shares (CommandLineToArgvW), so no character is lost to a narrow code page.

#include <string>
#include <vector>

namespace quillmar::windows {

// The arguments of `commandLine`, the program first. Empty only when Windows cannot split it.
std::vector<std::wstring> commandLineArguments(const wchar_t* commandLine);

// The start-up URL: the first argument after the program, unchanged; empty when there is none.
std::wstring startupUrlFromCommandLine(const wchar_t* commandLine);

// The first argument after the program when it is a link of the client's scheme
// (platform/startup_arguments.h), else empty.
std::wstring startupLinkFromCommandLine(const wchar_t* commandLine);

}  // namespace quillmar::windows
