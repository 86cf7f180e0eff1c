// What of the command line reaches Qt: a link as the first argument is kept apart and Qt gets the
// program name alone. Plain C++: the same cases run on Linux and, compiled with mingw-w64, under
// Wine.

#include "platform/startup_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmar {
namespace {

// Plain copy of a StartupArguments result, with the strings Qt would receive and the link kept
// apart, so each case can be compared with EXPECT_EQ on standard containers.
struct Split {
    std::vector<std::string> qt;
    std::optional<std::string> link;
};

// Splits `arguments` as main() would receive them, and reads back what Qt would be given.
Split split(std::vector<std::string> arguments) {
    // The pointers aim into the `arguments` parameter itself, which lives until this function
    // returns, so they stay valid until the strings are copied out below.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // A terminating null entry, as in main's argv, where argv[argc] is null; the argc passed below
    // does not count it.
    argv.push_back(nullptr);
    const StartupArguments result =
        splitStartupArguments(static_cast<int>(arguments.size()), argv.data());
    // qtArgv must be the array that was passed in, not a copy: the split only lowers the count
    // that Qt is given.
    EXPECT_EQ(result.qtArgv, argv.data()) << "Qt works on the process's own argv";
    return Split{std::vector<std::string>(result.qtArgv, result.qtArgv + result.qtArgc),
                 result.link};
}

// Each Case lists the full argv, the expected Qt arguments and the expected link. When the
// argument right after the program is a link, every later argument is dropped together with it.
// When it is not, all arguments reach Qt unchanged and no link is reported, even if a link comes
// later.
TEST(StartupArguments, aLinkFirstIsKeptFromQtWithEverythingAfterIt) {
    const std::string exe = "C:\\Program Files\\Quillmar\\quillmar.exe";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> qt;
        std::optional<std::string> link;
    };
    // Only the argument right after the program is looked at: an empty argument before the link, a
    // leading space, another scheme or a missing colon each leave the list whole.
    const std::vector<Case> cases{
        {"no argument", {exe}, {exe}, std::nullopt},
        {"a link", {exe, "quillmar://start"}, {exe}, "quillmar://start"},
        {"a link split at a quotation mark",
         {exe, "quillmar://x", "-platformpluginpath", "\\\\evil\\share", "-platform", "evil:arg",
          "-plugin", "evil"},
         {exe},
         "quillmar://x"},
        {"options of Qt straight after a link",
         {exe, "quillmar:", "-platform", "offscreen"},
         {exe},
         "quillmar:"},
        {"the scheme in other letter cases",
         {exe, "QuillMar://stop", "-plugin", "x"},
         {exe},
         "QuillMar://stop"},
        {"Turkish letters and spaces in the link",
         {exe, "quillmar://start?ad=Gökçe Işıl"},
         {exe},
         "quillmar://start?ad=Gökçe Işıl"},
        // Started by hand, not through a link: Qt's own options keep working.
        {"options without a link",
         {exe, "-platform", "offscreen", "quillmar://start"},
         {exe, "-platform", "offscreen", "quillmar://start"},
         std::nullopt},
        {"an empty first argument",
         {exe, "", "quillmar://start"},
         {exe, "", "quillmar://start"},
         std::nullopt},
        {"a link that does not come first",
         {exe, " quillmar://start"},
         {exe, " quillmar://start"},
         std::nullopt},
        {"another scheme", {exe, "quillmarx://start"}, {exe, "quillmarx://start"}, std::nullopt},
        {"the scheme without its colon", {exe, "quillmar"}, {exe, "quillmar"}, std::nullopt},
    };
    // SCOPED_TRACE labels any failure with the case's `what`.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Split result = split(c.arguments);
        EXPECT_EQ(result.qt, c.qt);
        EXPECT_EQ(result.link, c.link);
    }
}

// With argc 0 the array holds only its terminating null; Qt should get a count of zero, still
// pointing at that same array, and no link.
TEST(StartupArguments, aProcessWithoutArgumentsGivesQtNothing) {
    char* argv[] = {nullptr};
    const StartupArguments result = splitStartupArguments(0, argv);
    EXPECT_EQ(result.qtArgc, 0);
    EXPECT_EQ(result.qtArgv, argv);
    EXPECT_FALSE(result.link.has_value());
}

// Each case runs twice: once as narrow text, and once widened character by character into a
// wstring.
TEST(SchemeLink, isTheSchemeAndItsColonInAnyLetterCaseInNarrowAndWideText) {
    const std::vector<std::pair<std::string_view, bool>> cases{
        {"quillmar:", true},   {"quillmar://start", true}, {"QUILLMAR://stop", true},
        {"qUiLlMaR:x", true},  {"quillmar", false},        {"quillmar//start", false},
        {" quillmar:", false}, {"xquillmar:", false},      {"", false},
        {"quillmar-:", false},
    };
    for (const auto& [text, link] : cases) {
        EXPECT_EQ(isSchemeLink(text), link) << text;
        // Copying char by char is an exact widening only because every case above is ASCII; the
        // non-ASCII checks below are written out separately for each width.
        const std::wstring wide(text.begin(), text.end());
        EXPECT_EQ(isSchemeLink(std::wstring_view(wide)), link) << text;
    }
    // The dotless i, given as UTF-8 bytes here and as a wide character below; the expected false
    // shows it is not taken as a letter case of 'i'.
    EXPECT_FALSE(isSchemeLink(std::string_view("qu\xC4\xB1llmar:"))) << "a dotless i";
    EXPECT_FALSE(isSchemeLink(std::wstring_view(L"qu\u0131llmar:"))) << "a dotless i";
    // Only the ASCII colon ends the scheme.
    EXPECT_FALSE(isSchemeLink(std::wstring_view(L"quillmar\uFF1A"))) << "a full-width colon";
}

}  // namespace
}  // namespace quillmar
