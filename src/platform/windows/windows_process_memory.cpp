#include "platform/process_memory.h"

namespace quillmar {

// The Windows heap maps blocks above its own threshold (under a megabyte) on their own and returns
// them when they are freed: nothing to set.
void returnLargeFreesToTheSystem() {}

void releaseFreeMemory() {}

}  // namespace quillmar
