#include "platform/windows/command_line.h"

// shellapi.h needs the types of windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/startup_arguments.h"

namespace quillmar::windows {

std::vector<std::wstring> commandLineArguments(const wchar_t* commandLine) {
    // An empty text would make CommandLineToArgvW answer with this process's own path.
    if (commandLine == nullptr || *commandLine == L'\0') {
        return {};
    }
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(commandLine, &count);
    if (split == nullptr) {
        return {};
    }
    std::vector<std::wstring> arguments(split, split + count);
    ::LocalFree(split);
    return arguments;
}

std::wstring startupUrlFromCommandLine(const wchar_t* commandLine) {
    const std::vector<std::wstring> arguments = commandLineArguments(commandLine);
    return arguments.size() > 1 ? arguments[1] : std::wstring();
}

std::wstring startupLinkFromCommandLine(const wchar_t* commandLine) {
    std::wstring url = startupUrlFromCommandLine(commandLine);
    return isSchemeLink(std::wstring_view(url)) ? url : std::wstring();
}

}  // namespace quillmar::windows
