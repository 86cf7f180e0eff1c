#include <malloc.h>

#include "platform/process_memory.h"

namespace quillmar {

// glibc raises its threshold for mapping an allocation on its own to the size of each large block
// freed (up to 32 MiB): after the first freed capture, the next ones come from the heap and stay
// there. A fixed threshold keeps every block of a megabyte or more mapped on its own.
void returnLargeFreesToTheSystem() {
    constexpr int kOwnPagesFrom = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
}

void releaseFreeMemory() {
    malloc_trim(0);
}

}  // namespace quillmar
