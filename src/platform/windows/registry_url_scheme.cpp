#include "platform/windows/registry_url_scheme.h"

#include <windows.h>

#include "platform/windows/win_error.h"

namespace quillmar::windows {
namespace {

// Closes the key when it goes out of scope.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY get() const { return key_; }
    HKEY* out() { return &key_; }

private:
    HKEY key_ = nullptr;
};

Status createKey(HKEY parent, const wchar_t* subKey, RegistryKey& key) {
    const LSTATUS status =
        ::RegCreateKeyExW(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS) {
        return win32Error("cannot create the registry key " + utf8Of(subKey),
                          static_cast<unsigned long>(status));
    }
    return Ok{};
}

// The string is written with its terminating null, as REG_SZ data should be.
Status setString(HKEY key, const wchar_t* name, const std::wstring& value) {
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LSTATUS status =
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    if (status != ERROR_SUCCESS) {
        return win32Error("cannot set the registry value " +
                              (name == nullptr ? std::string("(default)") : utf8Of(name)),
                          static_cast<unsigned long>(status));
    }
    return Ok{};
}

}  // namespace

std::wstring urlSchemeCommand(std::wstring_view executablePath) {
    return L"\"" + std::wstring(executablePath) + L"\" \"%1\"";
}

Status registerUrlScheme(std::wstring_view executablePath) {
    if (executablePath.empty() || executablePath.find(L'"') != std::wstring_view::npos) {
        return makeError("cannot register the URL scheme for the executable path \"" +
                         utf8Of(executablePath) + "\"");
    }
    RegistryKey scheme;
    if (Status created = createKey(HKEY_CURRENT_USER, kUrlSchemeKey, scheme); !created) {
        return created;
    }
    if (Status set = setString(scheme.get(), L"URL Protocol", std::wstring()); !set) {
        return set;
    }
    RegistryKey command;
    if (Status created = createKey(scheme.get(), kUrlSchemeCommandKey, command); !created) {
        return created;
    }
    return setString(command.get(), nullptr, urlSchemeCommand(executablePath));
}

std::wstring runningExecutablePath() {
    // GetModuleFileNameW cuts the path to the buffer without saying how long it is: grow until
    // it fits (long paths reach 32767 characters).
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace quillmar::windows
