// Stands in for the client's start-up on Windows, as a real process: registers the URL scheme for
// the running executable, then writes "[<start-up URL>]" to standard output as UTF-8, followed by
// ' "<argument>"' for each argument after the program that Qt would be given. Exit code 0, or 3
// with the error text when the registration failed.

#include <windows.h>

#include <string>

#include "platform/startup_arguments.h"
#include "platform/windows/command_line.h"
#include "platform/windows/registry_url_scheme.h"
#include "platform/windows/win_error.h"

namespace {

void writeOut(const std::string& bytes) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
                &written, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillmar::windows;
    const quillmar::Status registered = registerUrlScheme(runningExecutablePath());
    if (!registered) {
        writeOut(registered.message());
        return 3;
    }
    // As the client: a link is read from the wide command line; otherwise the first argument is
    // what Qt's arguments() would hold, also read from there.
    const quillmar::StartupArguments split = quillmar::splitStartupArguments(argc, argv);
    const wchar_t* commandLine = ::GetCommandLineW();
    writeOut("[" +
             utf8Of(split.link ? startupLinkFromCommandLine(commandLine)
                               : startupUrlFromCommandLine(commandLine)) +
             "]");
    for (int i = 1; i < split.qtArgc; ++i) {
        writeOut(std::string(" \"") + split.qtArgv[i] + "\"");
    }
    return 0;
}
