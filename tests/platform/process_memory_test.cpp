// The allocator behind tracking's large blocks: a capture-sized block starts on a 2 MiB boundary
// and, where the kernel offers transparent huge pages on request, is backed by them once touched.

#include "platform/process_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quillmar {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnOperatorNew = false;
#else
constexpr bool kOwnOperatorNew = true;
#endif

constexpr std::uintptr_t kHugePage = 2u << 20;

std::string fileText(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The "AnonHugePages" figure of the mapping that holds `address`, in kB; -1 when not found.
long anonHugeKbAt(const void* address) {
    std::istringstream maps(fileText("/proc/self/smaps"));
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        unsigned long from = 0;
        unsigned long to = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > 20) {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            return std::stol(line.substr(std::strlen("AnonHugePages:")));
        }
    }
    return -1;
}

TEST(ProcessMemory, captureSizedBlocksStartOnHugePagesAndSmallBlocksStayInTheHeap) {
    if (!kOwnOperatorNew) {
        GTEST_SKIP() << "sanitizers keep their own operator new";
    }
    releaseFreeMemory();  // links the allocator in, as the client does
    const std::size_t captureBytes = 1920u * 1080u * 4u;
    std::vector<std::uint8_t> capture(captureBytes, 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(capture.data()) % kHugePage, 0u);

    // A block too small for a huge page keeps the heap's own placement, and the rounding of a
    // block just under one leaves it on one.
    auto small = std::make_unique<std::uint8_t[]>(1024);
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(small.get()) % kHugePage, 0u);
    std::vector<std::uint8_t> almost((2u << 20) - (256u << 10), 2);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(almost.data()) % kHugePage, 0u);

    const std::string mode = fileText("/sys/kernel/mm/transparent_hugepage/enabled");
    if (mode.find("[never]") != std::string::npos || mode.empty()) {
        GTEST_SKIP() << "this kernel gives no transparent huge pages";
    }
    // The kernel may fall back to small pages when memory is fragmented; on a machine with free
    // memory at least one of the block's huge pages is huge.
    EXPECT_GT(anonHugeKbAt(capture.data()), 0);
}

}  // namespace
}  // namespace quillmar
