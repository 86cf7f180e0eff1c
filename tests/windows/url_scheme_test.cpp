// The URL scheme's registry entries and the start-up URL, through real processes: a stand-in for
// the client (client_start_probe.exe) copied to folders whose names hold spaces and Turkish
// letters, started with wide command lines as the shell and other programs start it.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/command_line.h"
#include "platform/windows/registry_url_scheme.h"
#include "support/temp_dir.h"
#include "windows_child.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::besideThisProgram;
using testing::quoted;
using testing::runChild;
using testing::TempDir;
using testing::utf8;

struct RegistryValue {
    DWORD type = REG_NONE;
    std::wstring data;  // REG_SZ data without its terminating null
    DWORD bytes = 0;
    bool operator==(const RegistryValue&) const = default;
};

// Everything below one key: its values by name and its subkeys, read with the registry's own
// enumeration, so anything written besides what is expected shows up.
struct RegistryTree {
    bool exists = false;
    std::map<std::wstring, RegistryValue> values;
    std::map<std::wstring, RegistryTree> subkeys;
};

RegistryTree readTree(HKEY parent, const std::wstring& path) {
    RegistryTree tree;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return tree;
    }
    tree.exists = true;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        DWORD type = 0;
        BYTE data[65536];
        DWORD dataBytes = sizeof data;
        if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &dataBytes) !=
            ERROR_SUCCESS) {
            break;
        }
        RegistryValue value{type, {}, dataBytes};
        if (type == REG_SZ) {
            value.data.assign(reinterpret_cast<const wchar_t*>(data), dataBytes / sizeof(wchar_t));
            if (!value.data.empty() && value.data.back() == L'\0') {
                value.data.pop_back();
            }
        }
        tree.values[std::wstring(name, nameLength)] = value;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (::RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        const std::wstring subkey(name, nameLength);
        tree.subkeys[subkey] = readTree(key, subkey);
    }
    ::RegCloseKey(key);
    return tree;
}

RegistryTree schemeTree() {
    return readTree(HKEY_CURRENT_USER, windows::kUrlSchemeKey);
}

void removeScheme() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, windows::kUrlSchemeKey);
}

// Exactly the layout the shell needs and nothing more: one empty "URL Protocol" string, the keys
// shell\open\command without values of their own, and the command as the default value.
void expectExactRegistration(const std::wstring& executable) {
    const RegistryTree scheme = schemeTree();
    ASSERT_TRUE(scheme.exists);
    ASSERT_EQ(scheme.values.size(), 1u);
    EXPECT_EQ(scheme.values.at(L"URL Protocol"), (RegistryValue{REG_SZ, L"", sizeof(wchar_t)}));
    ASSERT_EQ(scheme.subkeys.size(), 1u);
    const RegistryTree& shell = scheme.subkeys.at(L"shell");
    EXPECT_TRUE(shell.values.empty());
    ASSERT_EQ(shell.subkeys.size(), 1u);
    const RegistryTree& open = shell.subkeys.at(L"open");
    EXPECT_TRUE(open.values.empty());
    ASSERT_EQ(open.subkeys.size(), 1u);
    const RegistryTree& command = open.subkeys.at(L"command");
    EXPECT_TRUE(command.subkeys.empty());
    ASSERT_EQ(command.values.size(), 1u);
    const std::wstring expected = L"\"" + executable + L"\" \"%1\"";
    EXPECT_EQ(utf8(command.values.at(L"").data), utf8(expected));
    EXPECT_EQ(command.values.at(L"").type, static_cast<DWORD>(REG_SZ));
}

// The stand-in client copied to `folder` as quillmar.exe.
fs::path installClient(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path executable = folder / L"quillmar.exe";
    fs::copy_file(besideThisProgram(L"client_start_probe.exe"), executable,
                  fs::copy_options::overwrite_existing);
    return executable;
}

TEST(UrlSchemeRegistry, writesExactlyTheTwoValuesAndRewritesTheCommandWhenTheClientMoved) {
    TempDir temp;
    removeScheme();
    const fs::path first = installClient(temp.path() / L"Program Files" / L"Quillmar Ğüşıöç İ");
    ASSERT_EQ(runChild(quoted(first.wstring())).exitCode, 0);
    expectExactRegistration(first.wstring());

    // A second start from the same place changes nothing.
    ASSERT_EQ(runChild(quoted(first.wstring())).exitCode, 0);
    expectExactRegistration(first.wstring());

    const fs::path moved = installClient(temp.path() / L"Yeni klasör ŞÇ" / L"bin");
    fs::remove_all(first.parent_path());
    ASSERT_EQ(runChild(quoted(moved.wstring())).exitCode, 0);
    expectExactRegistration(moved.wstring());
    removeScheme();
}

TEST(UrlSchemeRegistry, pathsThatCannotBeQuotedAreRefusedWithoutTouchingTheRegistry) {
    removeScheme();
    for (const std::wstring& path : {std::wstring(), std::wstring(L"C:\\a\"b\\quillmar.exe")}) {
        const Status registered = windows::registerUrlScheme(path);
        EXPECT_FALSE(registered.ok()) << utf8(path);
        EXPECT_FALSE(schemeTree().exists) << utf8(path);
    }
}

// As the shell starts the client for a URL: the registered command with "%1" replaced.
std::wstring shellCommandFor(const std::wstring& executable, const std::wstring& url) {
    std::wstring command = windows::urlSchemeCommand(executable);
    command.replace(command.find(L"%1"), 2, url);
    return command;
}

// A link is the start-up URL and Qt is given nothing else, also when a launcher split the link at
// a quotation mark; without a link the arguments reach Qt as they came.
TEST(StartupUrl, isTheFirstArgumentOfTheWideCommandLineOfARealProcess) {
    TempDir temp;
    const fs::path client = installClient(temp.path() / L"Kurulum Ğİ şç");
    const std::wstring program = quoted(client.wstring());
    const std::wstring turkishUrl = L"quillmar://start?ad=Gökçe Işıl&ş=ĞÜŞİÖÇ";
    struct Case {
        const char* what;
        std::wstring commandLine;
        std::wstring url;
        std::string forQt;  // what the probe prints for the arguments Qt would get
    };
    const std::vector<Case> cases{
        {"no argument", program, L"", ""},
        {"an empty argument", program + L" \"\"", L"", " \"\""},
        {"the shell's command for a URL", shellCommandFor(client.wstring(), L"quillmar://stop"),
         L"quillmar://stop", ""},
        {"spaces and Turkish letters", shellCommandFor(client.wstring(), turkishUrl), turkishUrl,
         ""},
        {"an unquoted URL and more arguments", program + L" quillmar://start ikinci",
         L"quillmar://start", ""},
        {"a link split at its quotation marks",
         shellCommandFor(client.wstring(),
                         L"quillmar://x\" -platformpluginpath C:\\evil -platform \"windows"),
         L"quillmar://x", ""},
        {"the scheme in capitals", shellCommandFor(client.wstring(), L"QUILLMAR://start\" -plugin"),
         L"QUILLMAR://start", ""},
        {"Qt's options without a link", program + L" -platform minimal", L"-platform",
         " \"-platform\" \"minimal\""},
    };
    for (const Case& c : cases) {
        const testing::ChildRun run = runChild(c.commandLine);
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.output;
        EXPECT_EQ(run.output, "[" + utf8(c.url) + "]" + c.forQt) << c.what;
    }
    // The child's command line came back whole: the same split in this process agrees.
    EXPECT_EQ(windows::commandLineArguments(shellCommandFor(client.wstring(), turkishUrl).c_str()),
              (std::vector<std::wstring>{client.wstring(), turkishUrl}));
    EXPECT_TRUE(windows::commandLineArguments(L"").empty());
    removeScheme();
}

}  // namespace
}  // namespace quillmar
