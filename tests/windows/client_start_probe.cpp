// Stands in for the client's start-up on Windows, as a real process: registers the URL scheme for
// the running executable, then writes "[<start-up URL>]" to standard output as UTF-8. Exit code 0,
// or 3 with the error text when the registration failed.

#include <windows.h>

#include <string>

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

int main() {
    using namespace quillmar::windows;
    const quillmar::Status registered = registerUrlScheme(runningExecutablePath());
    if (!registered) {
        writeOut(registered.message());
        return 3;
    }
    writeOut("[" + utf8Of(startupUrlFromCommandLine(::GetCommandLineW())) + "]");
    return 0;
}
