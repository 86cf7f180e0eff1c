#include "platform/windows/policy_registry.h"

#include <windows.h>

#include <memory>
#include <set>
#include <string_view>
#include <type_traits>

#include "platform/windows/win_error.h"

namespace quillmar::windows {
namespace {

constexpr const char* kPolicyNames[] = {kPolicySite, kPolicyProbeAddress, kPolicyProxyMode,
                                        kPolicyProxyUrl};

struct KeyCloser {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

HKEY rootHandle(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// As administrators write it in `reg add` and read it in regedit.
std::string keyName(const PolicyKey& key) {
    return (key.root == RegistryRoot::LocalMachine ? "HKLM\\" : "HKCU\\") + utf8Of(key.path);
}

std::string typeName(DWORD type) {
    switch (type) {
        case REG_NONE:
            return "REG_NONE";
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_DWORD_BIG_ENDIAN:
            return "REG_DWORD_BIG_ENDIAN";
        case REG_LINK:
            return "REG_LINK";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        case REG_QWORD:
            return "REG_QWORD";
        default:
            return "type " + std::to_string(type);
    }
}

// One name of one key. `text` is the value (Found) or why it is unusable (Unusable), as the rest of
// a sentence whose subject is the value: never the value's text in the second case.
struct ValueRead {
    enum class State { Absent, Found, Unusable } state = State::Absent;
    std::string text;
};

ValueRead unusable(std::string why) {
    return {ValueRead::State::Unusable, std::move(why)};
}

// UTF-8 of `text`, refusing what is no valid UTF-16 (a lone surrogate) instead of letting the
// conversion put U+FFFD in its place.
bool toUtf8(std::wstring_view text, std::string& utf8) {
    utf8.clear();
    if (text.empty()) {
        return true;
    }
    const int wideLength = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), wideLength,
                                             nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return false;
    }
    utf8.resize(static_cast<std::size_t>(length));
    return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), wideLength,
                                 utf8.data(), length, nullptr, nullptr) == length;
}

ValueRead readValue(HKEY key, const char* name) {
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    // Room for a value one unit over the bound and its null: one read tells the type and whether
    // the value fits, and a value longer than that is never copied in whole.
    std::wstring buffer(kMaxPolicyValueLength + 2, L'\0');
    DWORD type = REG_NONE;
    auto bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status = ::RegQueryValueExW(key, wideName.c_str(), nullptr, &type,
                                              reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    if (status == ERROR_FILE_NOT_FOUND) {
        return {};
    }
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
        return unusable("cannot be read (" + systemMessage(static_cast<unsigned long>(status)) +
                        ")");
    }
    // The type comes with ERROR_MORE_DATA too, so a long value of another type is named by its
    // type.
    if (type != REG_SZ) {
        return unusable("is of type " + typeName(type) + ", not REG_SZ");
    }
    const std::string tooLong =
        "is longer than " + std::to_string(kMaxPolicyValueLength) + " characters";
    if (status == ERROR_MORE_DATA) {
        return unusable(tooLong);
    }
    if (bytes % sizeof(wchar_t) != 0) {
        return unusable("has an odd number of bytes, which is no UTF-16 text");
    }
    std::wstring_view text(buffer.data(), bytes / sizeof(wchar_t));
    // Writers differ in how many terminating nulls they store (none, one, or more).
    while (!text.empty() && text.back() == L'\0') {
        text.remove_suffix(1);
    }
    if (text.find(L'\0') != std::wstring_view::npos) {
        return unusable("holds a null character inside its text");
    }
    if (text.size() > kMaxPolicyValueLength) {
        return unusable(tooLong);
    }
    ValueRead read{ValueRead::State::Found, {}};
    if (!toUtf8(text, read.text)) {
        return unusable("is not valid UTF-16 text");
    }
    return read;
}

// Adds the names of `where` that are not in `taken` to `policy`, and adds them to `taken`.
void readKey(const PolicyKey& where, AdminPolicy& policy, std::set<std::string>& taken) {
    HKEY opened = nullptr;
    const LSTATUS status =
        ::RegOpenKeyExW(rootHandle(where.root), where.path.c_str(), 0, KEY_QUERY_VALUE, &opened);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
        return;
    }
    if (status != ERROR_SUCCESS) {
        policy.problems.push_back("policy key " + keyName(where) + " cannot be opened (" +
                                  systemMessage(static_cast<unsigned long>(status)) +
                                  "); its values are ignored");
        return;
    }
    const UniqueKey key(opened);
    for (const char* name : kPolicyNames) {
        if (taken.contains(name)) {
            continue;
        }
        ValueRead read = readValue(key.get(), name);
        if (read.state == ValueRead::State::Absent) {
            continue;
        }
        taken.insert(name);
        if (read.state == ValueRead::State::Found) {
            policy.values[name] = std::move(read.text);
        } else {
            policy.problems.push_back("policy value " + keyName(where) + "\\" + name + " " +
                                      read.text + "; ignored");
        }
    }
}

}  // namespace

AdminPolicy readPolicyKeys(const PolicyKey& machine, const PolicyKey& user) {
    AdminPolicy policy;
    std::set<std::string> taken;
    readKey(machine, policy, taken);
    readKey(user, policy, taken);
    return policy;
}

AdminPolicy readRegistryPolicy() {
    return readPolicyKeys({RegistryRoot::LocalMachine, kPolicyKey},
                          {RegistryRoot::CurrentUser, kPolicyKey});
}

}  // namespace quillmar::windows
