// The administrator's settings on Windows: the Qt side of readRegistryPolicy. The environment
// plays no part here; QUILLMAR_POLICY_FILE is the Linux reader's.

#include "platform/admin_policy_reader.h"
#include "platform/windows/policy_registry.h"

namespace quillmar {

AdminPolicy readAdminPolicy(const QProcessEnvironment& /*environment*/) {
    return windows::readRegistryPolicy();
}

}  // namespace quillmar
