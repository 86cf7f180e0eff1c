#pragma once
// What the administrator set for the client, as the operating system keeps it (the policy keys
// of the Windows registry, the [network] section of /etc/quillmar/quillmar.conf on Linux), before
// the network code checks the values. Plain types: the Windows core fills it without Qt.

#include <map>
#include <string>
#include <vector>

namespace quillmar {

// The names an administrator can set, the same on every system.
inline constexpr const char* kPolicySite = "Site";
inline constexpr const char* kPolicyProbeAddress = "ProbeAddress";
inline constexpr const char* kPolicyProxyMode = "ProxyMode";
inline constexpr const char* kPolicyProxyUrl = "ProxyUrl";

struct AdminPolicy {
    // Name (one of the four above) -> the value as stored, UTF-8. A name that is absent was not
    // set; other names are never read.
    std::map<std::string, std::string> values;
    // One line each for standard error: what was found unusable and ignored (a value of the
    // wrong type, a file that cannot be read). Never holds a value's text itself.
    std::vector<std::string> problems;
};

}  // namespace quillmar
