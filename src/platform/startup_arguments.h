#pragma once
// Which of the process's arguments reach Qt. The shell and browsers start the client with a link
// of its scheme as the only argument ("<exe>" "%1" on Windows, `%u` in the desktop entry), but a
// link holding a quotation mark is split into several arguments on Windows, and Qt acts on
// options such as -platform, -platformpluginpath and -plugin (a library from another folder).
// So when the first argument is a link, it is the start-up URL and nothing else: Qt gets only the
// program name and whatever follows the link is dropped. Plain C++: the Windows tests run this
// very code under Wine.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// True when `argument` begins with the client's scheme and its colon. Schemes are
// case-insensitive, so "QuillMar:" is a link too; nothing is trimmed.
template <typename Char>
bool isSchemeLink(std::basic_string_view<Char> argument) {
    constexpr std::string_view kPrefix = "quillmar:";
    const auto lowerAscii = [](Char c) {
        return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
    };
    return argument.size() >= kPrefix.size() &&
           std::equal(kPrefix.begin(), kPrefix.end(), argument.begin(),
                      [&](char expected, Char c) { return lowerAscii(c) == Char(expected); });
}

struct StartupArguments {
    // What QApplication is given. `qtArgv` is the process's own argv, so it lives as long as the
    // process; this object must outlive the application, which keeps a reference to `qtArgc`.
    int qtArgc = 0;
    char** qtArgv = nullptr;
    // The first argument when it is a link, as the process received it.
    std::optional<std::string> link;
};

// Splits `argc`/`argv` as main() received them.
StartupArguments splitStartupArguments(int argc, char** argv);

}  // namespace quillmar
