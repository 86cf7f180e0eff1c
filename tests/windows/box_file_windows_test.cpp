// The box store's Windows file operations where Windows differs: its error texts in the user's
// language (the fatal dialog shows them), and the rename of a compaction while another program
// holds the file open for a moment.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/windows_error_text.h"
#include "platform/windows/win_error.h"
#include "storage/box_file.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using testing::TempDir;

// The system's text as Windows gives it in wide characters, without the closing full stop and
// line break.
std::wstring wideSystemText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide(text, length);
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.')) {
        wide.pop_back();
    }
    return wide;
}

// Strict UTF-8 decoding; fails on any byte sequence that is not UTF-8.
bool decodesAsUtf8(const std::string& text, std::wstring& wide) {
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), length);
    return true;
}

// Run once more by the test list under LANG=tr_TR.UTF-8 (QUILLMAR_TURKISH_RUN set), where Wine
// gives Turkish texts and the ANSI code page is 1254.
TEST(WindowsErrorText, isTheSystemsTextInUtf8WithItsTurkishLettersIntact) {
    const bool turkishRun = std::getenv("QUILLMAR_TURKISH_RUN") != nullptr;
    if (turkishRun) {
        ASSERT_EQ(PRIMARYLANGID(::GetUserDefaultUILanguage()), LANG_TURKISH)
            << "Wine did not take the Turkish locale";
    }
    bool sawTurkishLetter = false;
    for (const DWORD code : {ERROR_SHARING_VIOLATION, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                             ERROR_FILE_NOT_FOUND, ERROR_LOCK_VIOLATION}) {
        SCOPED_TRACE(code);
        const std::wstring expected = wideSystemText(code);
        ASSERT_FALSE(expected.empty());
        for (const std::string& text : {windowsErrorText(code), windows::systemMessage(code)}) {
            std::wstring decoded;
            ASSERT_TRUE(decodesAsUtf8(text, decoded)) << text;
            EXPECT_EQ(decoded.find(L'\xFFFD'), std::wstring::npos);
            EXPECT_EQ(decoded, expected);
        }
        sawTurkishLetter =
            sawTurkishLetter || expected.find_first_of(L"şŞğĞıİçÇöÖüÜ") != std::wstring::npos;
    }
    EXPECT_EQ(sawTurkishLetter, turkishRun);

    // The text the fatal dialog shows: an error of the box store itself.
    TempDir temp;
    const auto missing = temp.path() / L"yok klasör" / "db.box";
    const auto opened = openNativeBoxFile(missing, BoxFileMode::openOrCreate);
    ASSERT_FALSE(opened.ok());
    std::wstring decoded;
    ASSERT_TRUE(decodesAsUtf8(opened.message(), decoded)) << opened.message();
    EXPECT_NE(decoded.find(L"yok klasör"), std::wstring::npos) << opened.message();
    EXPECT_NE(decoded.find(wideSystemText(ERROR_PATH_NOT_FOUND)), std::wstring::npos)
        << opened.message();
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

HANDLE openWithoutDeleteSharing(const std::filesystem::path& path) {
    return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
}

// An antivirus scan, the search indexer or a synchronisation client opens db.box, or the new
// file about to replace it, without delete sharing and lets go a moment later: the compaction's
// rename waits for it. One that never lets go fails the rename, and both files stay as they were.
TEST(BoxFileRename, waitsForAProgramThatHoldsEitherFileForAMoment) {
    struct Case {
        const char* what;
        bool holdTarget;
        bool released;
    };
    const Case cases[] = {
        {"db.box held, then released", true, true},
        {"new file held, then released", false, true},
        {"db.box held throughout", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        const auto from = temp.path() / "db.box.compact";
        const auto to = temp.path() / "db.box";
        testing::writeFile(from, bytesOf("new"));
        testing::writeFile(to, bytesOf("old"));
        HANDLE holder = openWithoutDeleteSharing(c.holdTarget ? to : from);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        std::thread release;
        if (c.released) {
            release = std::thread([holder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::CloseHandle(holder);
            });
        }

        const Status renamed = renameNative(from, to);
        if (release.joinable()) {
            release.join();
        } else {
            ::CloseHandle(holder);
        }

        if (c.released) {
            ASSERT_TRUE(renamed.ok()) << renamed.message();
            EXPECT_FALSE(std::filesystem::exists(from));
            EXPECT_EQ(testing::readFile(to), bytesOf("new"));
        } else {
            ASSERT_FALSE(renamed.ok());
            EXPECT_NE(renamed.message().find("Could not rename"), std::string::npos);
            EXPECT_EQ(testing::readFile(from), bytesOf("new"));
            EXPECT_EQ(testing::readFile(to), bytesOf("old"));
        }
    }
}

}  // namespace
}  // namespace quillmar
