#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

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

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// A block's last, partly used huge page is taken whole when at most this much of it stays unused.
constexpr std::size_t kHugeTailSlack = std::size_t{512} << 10;

// A block of `size` bytes starting on a huge page, its pages advised huge; null when the block is
// too small for that (or too large for the rounding).
void* allocateOnHugePages(std::size_t size) {
    if (size > SIZE_MAX - kHugePage) {
        return nullptr;
    }
    const std::size_t hugePages = (size + kHugeTailSlack) / kHugePage;
    if (hugePages == 0) {
        return nullptr;
    }
    const std::size_t reserved = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, reserved);
    if (block != nullptr) {
        // Before the first touch, so that the pages are born huge. Refused (a kernel without
        // transparent huge pages, or with them turned off), the block keeps small pages.
        madvise(block, hugePages * kHugePage, MADV_HUGEPAGE);
    }
    return block;
}

}  // namespace
}  // namespace quillmar

// Sanitizers pair every allocation with its release through their own operators; they keep theirs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLMAR_KEEP_OPERATOR_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QUILLMAR_KEEP_OPERATOR_NEW 1
#endif
#endif

#ifndef QUILLMAR_KEEP_OPERATOR_NEW
// Every C++ allocation of about 2 MiB or more (a capture, a decoded image, an encoded picture) goes
// on 2 MiB pages. Such blocks are freed after each cycle and mapped afresh in the next; a fresh
// 1920x1080 capture takes 2,025 page faults on small pages and 4 on huge ones (one fault costs
// about 10 us in a virtual machine). The block comes from the C library, so libstdc++'s operator
// delete (free) releases it, and the other forms of operator new call this one.
void* operator new(std::size_t size) {
    if (void* block = quillmar::allocateOnHugePages(size)) {
        return block;
    }
    for (;;) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) {
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}
#endif
