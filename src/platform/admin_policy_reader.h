#pragma once
// Reads the administrator's settings once, at start: on Windows the values of
// Software\Policies\Quillmar under HKLM, then those of HKCU that HKLM does not set (the machine's
// value wins); on Linux the [network] section of /etc/quillmar/quillmar.conf, or of the file
// QUILLMAR_POLICY_FILE names. Only the four names of common/admin_policy.h are read.

#include <QProcessEnvironment>

#include "common/admin_policy.h"

namespace quillmar {

AdminPolicy readAdminPolicy(const QProcessEnvironment& environment);

}  // namespace quillmar
