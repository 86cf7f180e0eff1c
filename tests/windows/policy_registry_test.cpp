// The administrator's settings read from the real registry: the machine's and the user's keys
// are test keys of their own (HKLM and HKCU, as on Windows), written with the registry API as
// Group Policy and `reg add` write them, and also in the forms they should not have.

#include "platform/windows/policy_registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/admin_policy.h"
#include "windows_child.h"

namespace quillmar {
namespace {

using windows::kMaxPolicyValueLength;
using windows::PolicyKey;
using windows::RegistryRoot;
using Values = std::map<std::string, std::string>;

HKEY handleOf(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// A name and its data exactly as stored: type, bytes, terminating nulls or not.
struct RawValue {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> bytes;
};

// A REG_SZ as RegSetValueExW callers (Group Policy, reg.exe) store it: with one null.
RawValue text(const wchar_t* name, const std::wstring& value) {
    const auto* data = reinterpret_cast<const BYTE*>(value.c_str());
    return {name, REG_SZ, std::vector<BYTE>(data, data + (value.size() + 1) * sizeof(wchar_t))};
}

// `value`'s UTF-16 units without a terminating null, under any type.
RawValue units(const wchar_t* name, DWORD type, const std::wstring& value) {
    const auto* data = reinterpret_cast<const BYTE*>(value.data());
    return {name, type, std::vector<BYTE>(data, data + value.size() * sizeof(wchar_t))};
}

RawValue withType(RawValue value, DWORD type) {
    value.type = type;
    return value;
}

RawValue withoutLastByte(RawValue value) {
    value.bytes.pop_back();
    return value;
}

// The machine's and the user's key for one test program, removed with everything below them.
// The machine's key is under HKLM where this process may write there (Wine lets it), else under
// HKCU beside the user's.
class PolicyRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring base =
            L"Software\\Quillmar Tests\\Policy " + std::to_wstring(::GetCurrentProcessId());
        machine_ = {RegistryRoot::LocalMachine, base + L"\\Machine"};
        user_ = {RegistryRoot::CurrentUser, base + L"\\User"};
        HKEY probe = nullptr;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, machine_.path.c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &probe, nullptr) == ERROR_SUCCESS) {
            ::RegCloseKey(probe);
        } else {
            std::printf("HKLM cannot be written here: the machine's key is under HKCU\n");
            machine_.root = RegistryRoot::CurrentUser;
        }
        clear();
    }
    void TearDown() override {
        clear();
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Quillmar Tests");
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quillmar Tests");
    }

    static void remove(const PolicyKey& key) {
        // A key made unreadable is given a DACL that allows everything again first: its owner
        // may always change its DACL.
        HKEY opened = nullptr;
        if (::RegOpenKeyExW(handleOf(key.root), key.path.c_str(), 0, WRITE_DAC, &opened) ==
            ERROR_SUCCESS) {
            SECURITY_DESCRIPTOR open;
            ::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
            ::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
            ::RegSetKeySecurity(opened, DACL_SECURITY_INFORMATION, &open);
            ::RegCloseKey(opened);
        }
        ::RegDeleteTreeW(handleOf(key.root), key.path.c_str());
    }
    void clear() const {
        remove(machine_);
        remove(user_);
    }

    static void write(const PolicyKey& key, const std::vector<RawValue>& values) {
        HKEY opened = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(handleOf(key.root), key.path.c_str(), 0, nullptr, 0,
                                    KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &opened, nullptr),
                  ERROR_SUCCESS);
        for (const RawValue& value : values) {
            EXPECT_EQ(::RegSetValueExW(opened, value.name, 0, value.type, value.bytes.data(),
                                       static_cast<DWORD>(value.bytes.size())),
                      ERROR_SUCCESS);
        }
        ::RegCloseKey(opened);
    }

    AdminPolicy read() const { return windows::readPolicyKeys(machine_, user_); }

    // How problem lines name a key (the test keys' paths are ASCII), and a value of it.
    static std::string keyName(const PolicyKey& key) {
        return std::string(key.root == RegistryRoot::LocalMachine ? "HKLM\\" : "HKCU\\") +
               std::string(key.path.begin(), key.path.end());
    }
    static std::string where(const PolicyKey& key, const char* name) {
        return keyName(key) + "\\" + name;
    }

    PolicyKey machine_;
    PolicyKey user_;
};

TEST_F(PolicyRegistry, theMachinesValueWinsNameByNameAndTheUsersFillsTheRest) {
    struct Case {
        const char* what;
        std::vector<RawValue> machine;
        std::vector<RawValue> user;
        Values expected;
    };
    const std::vector<Case> cases{
        {"the machine's key only",
         {text(L"Site", L"https://zaman.example.com"), text(L"ProbeAddress", L"10.0.0.1:443"),
          text(L"ProxyMode", L"manual"), text(L"ProxyUrl", L"http://u:p@proxy.example:3128")},
         {},
         {{"Site", "https://zaman.example.com"},
          {"ProbeAddress", "10.0.0.1:443"},
          {"ProxyMode", "manual"},
          {"ProxyUrl", "http://u:p@proxy.example:3128"}}},
        {"the user's key only",
         {},
         {text(L"Site", L"https://kullanici.example"), text(L"ProxyMode", L"none")},
         {{"Site", "https://kullanici.example"}, {"ProxyMode", "none"}}},
        {"both hold every name",
         {text(L"Site", L"https://makine"), text(L"ProbeAddress", L"off"),
          text(L"ProxyMode", L"system"), text(L"ProxyUrl", L"http://makine:1")},
         {text(L"Site", L"https://kullanici"), text(L"ProbeAddress", L"kullanici:2"),
          text(L"ProxyMode", L"none"), text(L"ProxyUrl", L"http://kullanici:2")},
         {{"Site", "https://makine"},
          {"ProbeAddress", "off"},
          {"ProxyMode", "system"},
          {"ProxyUrl", "http://makine:1"}}},
        {"each key holds some names",
         {text(L"Site", L"https://makine"), text(L"ProxyMode", L"manual")},
         {text(L"Site", L"https://kullanici"), text(L"ProbeAddress", L"kullanici:2"),
          text(L"ProxyUrl", L"http://kullanici:2")},
         {{"Site", "https://makine"},
          {"ProbeAddress", "kullanici:2"},
          {"ProxyMode", "manual"},
          {"ProxyUrl", "http://kullanici:2"}}},
        // An empty value is set: the machine's empty text hides the user's.
        {"an empty machine value",
         {text(L"ProxyUrl", L"")},
         {text(L"ProxyUrl", L"http://kullanici:2"), text(L"Site", L"")},
         {{"ProxyUrl", ""}, {"Site", ""}}},
        // The registry compares names without case, as `reg add /v proxymode` relies on.
        {"names in other cases",
         {text(L"PROXYMODE", L"none")},
         {text(L"site", L"https://kullanici")},
         {{"ProxyMode", "none"}, {"Site", "https://kullanici"}}},
        {"Turkish letters and a character outside the BMP",
         {text(L"Site", L"https://zaman.şirket.com.tr/giriş?ad=ĞÜŞİÖÇ ı")},
         {text(L"ProxyUrl", L"http://kullanıcı:şifre\U0001F512@vekil:8080")},
         {{"Site", "https://zaman.şirket.com.tr/giriş?ad=ĞÜŞİÖÇ ı"},
          {"ProxyUrl", "http://kullanıcı:şifre\xF0\x9F\x94\x92@vekil:8080"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        write(machine_, c.machine);
        write(user_, c.user);
        const AdminPolicy policy = read();
        EXPECT_EQ(policy.values, c.expected);
        EXPECT_TRUE(policy.problems.empty()) << policy.problems.front();
    }
}

TEST_F(PolicyRegistry, namesOtherThanTheFourAreNeverRead) {
    write(machine_, {text(L"ProxyPassword", L"gizli"), text(L"Site ", L"boşluklu"),
                     text(L"Proxy", L"http://x:1"), text(nullptr, L"https://varsayilan"),
                     units(L"Debug", REG_BINARY, L"\xD800\xD800")});
    write(user_, {units(L"LogLevel", REG_DWORD, L"\x0001\x0000")});
    // A subkey named like a value holds nothing the reader looks at.
    write({machine_.root, machine_.path + L"\\Site"}, {text(L"Site", L"https://altanahtar")});
    const AdminPolicy policy = read();
    EXPECT_TRUE(policy.values.empty());
    EXPECT_TRUE(policy.problems.empty());
}

// Values of the right type up to the bound are read whole, however they end.
TEST_F(PolicyRegistry, valuesUpToTheBoundAreReadWhole) {
    const std::wstring longest(kMaxPolicyValueLength, L'a');
    const std::wstring longestTurkish(kMaxPolicyValueLength, L'ş');
    std::string turkishUtf8;
    for (std::size_t i = 0; i < kMaxPolicyValueLength; ++i) {
        turkishUtf8 += "ş";
    }
    struct Case {
        const char* what;
        RawValue value;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"the longest value", text(L"Site", longest), std::string(longest.begin(), longest.end())},
        {"the longest value without its null", units(L"Site", REG_SZ, longest),
         std::string(longest.begin(), longest.end())},
        {"characters, not UTF-8 bytes, are counted", text(L"Site", longestTurkish), turkishUtf8},
        {"several terminating nulls", units(L"Site", REG_SZ, std::wstring(L"none\0\0\0", 7)),
         "none"},
        {"no bytes at all", units(L"Site", REG_SZ, L""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        write(machine_, {c.value});
        const AdminPolicy policy = read();
        EXPECT_EQ(policy.values, (Values{{"Site", c.expected}}));
        EXPECT_TRUE(policy.problems.empty()) << policy.problems.front();
    }
}

// Each unusable form of the machine's ProxyUrl: one problem line that names where it is and why,
// never its text; the user's ProxyUrl does not take its place, the user's Site still counts.
TEST_F(PolicyRegistry, unusableValuesAreProblemsWithoutTheirText) {
    const std::wstring secret = L"http://ali:GizliParola42@vekil.example:3128";
    const std::wstring overLong = secret + std::wstring(kMaxPolicyValueLength, L'x');
    struct Case {
        const char* what;
        RawValue value;
        std::string why;
    };
    const std::vector<Case> cases{
        {"REG_EXPAND_SZ", withType(text(L"ProxyUrl", secret), REG_EXPAND_SZ),
         "is of type REG_EXPAND_SZ, not REG_SZ"},
        {"REG_MULTI_SZ", units(L"ProxyUrl", REG_MULTI_SZ, secret + std::wstring(2, L'\0')),
         "is of type REG_MULTI_SZ, not REG_SZ"},
        {"REG_DWORD", units(L"ProxyUrl", REG_DWORD, L"\x0001\x0000"),
         "is of type REG_DWORD, not REG_SZ"},
        {"REG_BINARY beyond the bound", units(L"ProxyUrl", REG_BINARY, overLong + overLong),
         "is of type REG_BINARY, not REG_SZ"},
        {"REG_NONE", units(L"ProxyUrl", REG_NONE, secret), "is of type REG_NONE, not REG_SZ"},
        {"one character over the bound",
         text(L"ProxyUrl", std::wstring(kMaxPolicyValueLength + 1, L'a')),
         "is longer than 2048 characters"},
        {"one character over the bound, without a null",
         units(L"ProxyUrl", REG_SZ, std::wstring(kMaxPolicyValueLength + 1, L'a')),
         "is longer than 2048 characters"},
        {"far over the bound", text(L"ProxyUrl", overLong + overLong + overLong),
         "is longer than 2048 characters"},
        {"a null inside the text", text(L"ProxyUrl", secret + std::wstring(1, L'\0') + L"son"),
         "holds a null character inside its text"},
        {"an odd number of bytes", withoutLastByte(text(L"ProxyUrl", secret)),
         "has an odd number of bytes, which is no UTF-16 text"},
        {"a lone surrogate", text(L"ProxyUrl", secret + L"\xD800" + L"x"),
         "is not valid UTF-16 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        write(machine_, {c.value});
        write(user_, {text(L"ProxyUrl", L"http://kullanici:2"), text(L"Site", L"https://k")});
        const AdminPolicy policy = read();
        EXPECT_EQ(policy.values, (Values{{"Site", "https://k"}}));
        ASSERT_EQ(policy.problems.size(), 1u);
        const std::string& line = policy.problems.front();
        EXPECT_EQ(line, "policy value " + where(machine_, "ProxyUrl") + " " + c.why + "; ignored");
        for (const char* piece : {"GizliParola", "ali:", "vekil", "xxxx", "aaaa"}) {
            EXPECT_EQ(line.find(piece), std::string::npos) << line;
        }
    }
}

TEST_F(PolicyRegistry, aUsersUnusableValueIsAProblemOfTheUsersKey) {
    write(machine_, {text(L"Site", L"https://makine")});
    write(user_, {units(L"ProxyMode", REG_DWORD, L"\x0002\x0000")});
    const AdminPolicy policy = read();
    EXPECT_EQ(policy.values, (Values{{"Site", "https://makine"}}));
    EXPECT_EQ(policy.problems,
              (std::vector<std::string>{"policy value " + where(user_, "ProxyMode") +
                                        " is of type REG_DWORD, not REG_SZ; ignored"}));
}

TEST_F(PolicyRegistry, absentKeysGiveAnEmptyPolicy) {
    // Neither key, nor the parent of either.
    EXPECT_TRUE(windows::readPolicyKeys({RegistryRoot::LocalMachine, L"Software\\Yok\\Hiç"},
                                        {RegistryRoot::CurrentUser, L"Software\\Yok\\Hiç"})
                    .values.empty());
    const AdminPolicy none = read();
    EXPECT_TRUE(none.values.empty());
    EXPECT_TRUE(none.problems.empty());

    // Empty keys are as good as none; an empty machine key does not hide the user's values.
    write(machine_, {});
    write(user_, {});
    EXPECT_TRUE(read().values.empty());
    EXPECT_TRUE(read().problems.empty());
    write(user_, {text(L"ProbeAddress", L"off")});
    const AdminPolicy userOnly = read();
    EXPECT_EQ(userOnly.values, (Values{{"ProbeAddress", "off"}}));
    EXPECT_TRUE(userOnly.problems.empty());
}

// A machine key whose DACL lets nobody read it: nothing of it is known, so the user's values all
// count, and the one problem line names the key.
TEST_F(PolicyRegistry, aKeyThatCannotBeOpenedIsAProblemAndTheOtherKeyStillCounts) {
    write(machine_, {text(L"ProxyUrl", L"http://ali:GizliParola42@vekil:3128")});
    write(user_, {text(L"Site", L"https://kullanici"), text(L"ProxyMode", L"none")});
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(handleOf(machine_.root), machine_.path.c_str(), 0, WRITE_DAC, &key),
              ERROR_SUCCESS);
    SECURITY_DESCRIPTOR closed;
    ACL empty;
    ::InitializeSecurityDescriptor(&closed, SECURITY_DESCRIPTOR_REVISION);
    ::InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    ::SetSecurityDescriptorDacl(&closed, TRUE, &empty, FALSE);
    ASSERT_EQ(::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &closed), ERROR_SUCCESS);
    ::RegCloseKey(key);

    const AdminPolicy policy = read();
    EXPECT_EQ(policy.values, (Values{{"Site", "https://kullanici"}, {"ProxyMode", "none"}}));
    ASSERT_EQ(policy.problems.size(), 1u);
    const std::string& line = policy.problems.front();
    EXPECT_TRUE(line.starts_with("policy key " + keyName(machine_) + " cannot be opened ("))
        << line;
    EXPECT_TRUE(line.ends_with("); its values are ignored")) << line;
    EXPECT_EQ(line.find("GizliParola"), std::string::npos) << line;
}

// The client's own keys, Software\Policies\Quillmar under both roots, written by reg.exe with the
// commands administrators are given, in this test's private Wine prefix, where nothing else sets
// them.
TEST_F(PolicyRegistry, theClientReadsWhatRegExeWritesToThePolicyKeyOfBothRoots) {
    if (machine_.root != RegistryRoot::LocalMachine) {
        GTEST_SKIP() << "HKLM cannot be written here";
    }
    const PolicyKey machine{RegistryRoot::LocalMachine, windows::kPolicyKey};
    const PolicyKey user{RegistryRoot::CurrentUser, windows::kPolicyKey};
    EXPECT_EQ(std::wstring(windows::kPolicyKey), L"Software\\Policies\\Quillmar");
    remove(machine);
    remove(user);
    const std::wstring hklm = L"reg.exe add \"HKLM\\Software\\Policies\\Quillmar\" ";
    const std::wstring hkcu = L"reg.exe add \"HKCU\\Software\\Policies\\Quillmar\" ";
    for (const std::wstring& command : {
             hklm + L"/v Site /t REG_SZ /d \"zaman.şirket.com.tr:8443\" /f",
             hklm + L"/v ProxyMode /t REG_SZ /d manual /f",
             hklm + L"/v ProbeAddress /t REG_EXPAND_SZ /d \"%PROBE%:53\" /f",
             hkcu + L"/v Site /d kullanici.example /f",
             hkcu + L"/v ProxyUrl /t REG_SZ /d \"http://ali:Gizli%40Parola@vekil.example:3128\" /f",
             hkcu + L"/v ProbeAddress /t REG_SZ /d off /f",
         }) {
        EXPECT_EQ(testing::runChild(command).exitCode, 0) << testing::utf8(command);
    }
    const AdminPolicy policy = windows::readRegistryPolicy();
    remove(machine);
    remove(user);
    EXPECT_EQ(policy.values,
              (Values{{"Site", "zaman.şirket.com.tr:8443"},
                      {"ProxyMode", "manual"},
                      {"ProxyUrl", "http://ali:Gizli%40Parola@vekil.example:3128"}}));
    EXPECT_EQ(policy.problems, (std::vector<std::string>{
                                   "policy value HKLM\\Software\\Policies\\Quillmar\\ProbeAddress "
                                   "is of type REG_EXPAND_SZ, not REG_SZ; ignored"}));
}

}  // namespace
}  // namespace quillmar
