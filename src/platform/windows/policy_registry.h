#pragma once
// The administrator's settings as Group Policy (or `reg add`, or Intune) leaves them: REG_SZ
// values in Software\Policies\Quillmar under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER. Plain
// Win32, no Qt: built and tested with mingw-w64 under Wine.

#include <cstddef>
#include <string>

#include "common/admin_policy.h"

namespace quillmar::windows {

// Under both roots; the template assets/windows/policy/quillmar.admx writes here.
inline constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Quillmar";

// The longest value read, in UTF-16 code units without the terminating null. No sane address,
// proxy mode or proxy URL comes near it; it bounds what a value can make the client hold.
inline constexpr std::size_t kMaxPolicyValueLength = 2048;

enum class RegistryRoot { LocalMachine, CurrentUser };

// A key below one of the roots: the policy key itself, or a test's key in its place.
struct PolicyKey {
    RegistryRoot root;
    std::wstring path;
};

// Reads the four names of common/admin_policy.h from `machine`, then from `user` the names that
// `machine` does not hold: the machine's value wins, name by name. A name `machine` holds in an
// unusable form is reported and not looked up in `user`, as a machine value of the right type
// that fails the later checks would not be either: a broken machine setting never gives way to
// the user's. A key that does not exist holds nothing and is no problem; a key that exists but
// cannot be opened is a problem, and its names are then taken from the other key.
//
// Only REG_SZ is read. REG_EXPAND_SZ is refused rather than expanded or passed on: the policy
// template writes REG_SZ, none of the values has a use for %VARIABLE%, and expanding would make a
// machine-wide setting depend on each user's environment. Trailing nulls are dropped; a value
// that is longer than kMaxPolicyValueLength, holds a null inside its text, has an odd number of
// bytes or is no valid UTF-16 is refused. An empty value is kept as it is (the network code
// decides what it means). Problem lines name the key and the value, never the value's text: a
// proxy URL may hold a password.
AdminPolicy readPolicyKeys(const PolicyKey& machine, const PolicyKey& user);

// readPolicyKeys of kPolicyKey under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
AdminPolicy readRegistryPolicy();

}  // namespace quillmar::windows
