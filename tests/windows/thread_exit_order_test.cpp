// The clean-up of an ending thread's thread_local objects in this runtime (mingw-w64's GCC,
// winpthreads): once orderThreadExitCleanups() ran first in main, a thread_local's destructor
// finds its object intact. Without it the storage is freed first (GCC bug 80816) and the memory
// the destructor is handed is already the heap's again.
//
// Its own main: the order is only set before the first thread_local access of the process. Like
// the other Win32 core tests this program is static, so libstdc++'s registration is the one it
// links; the client takes the same code from libstdc++-6.dll, and the Wine client tests show its
// effect there (the client ends after its window closes).

#include "platform/windows/thread_exit_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace quillmar::windows {
namespace {

bool orderedFirst = false;

constexpr std::uint64_t kIntact = 0x5155494c4c4d4152ull;
std::atomic<int> destroyed{0};
std::atomic<int> foundIntact{0};

// Its destructor takes memory of the sizes around its own block and fills it, so that storage
// already given back to the heap is overwritten before it is looked at.
struct Marked {
    std::uint64_t mark = kIntact;
    std::uint64_t payload[7] = {};
    ~Marked() {
        std::vector<void*> taken;
        for (std::size_t size = 16; size <= 512; size += 8) {
            void* block = std::malloc(size);
            std::memset(block, 0xA5, size);
            taken.push_back(block);
        }
        foundIntact += mark == kIntact ? 1 : 0;
        ++destroyed;
        for (void* block : taken) {
            std::free(block);
        }
    }
};

thread_local Marked marked;

TEST(ThreadExitOrder, orderedBeforeAnyOtherKey) {
    EXPECT_TRUE(orderedFirst);
}

TEST(ThreadExitOrder, destructorsOfEndingThreadsFindTheirObjects) {
    constexpr int kThreads = 16;
    for (int i = 0; i < kThreads; ++i) {
        std::thread([i] { marked.payload[0] = static_cast<std::uint64_t>(i); }).join();
    }
    EXPECT_EQ(destroyed.load(), kThreads);
    EXPECT_EQ(foundIntact.load(), kThreads) << "destructors ran on freed storage";
}

}  // namespace
}  // namespace quillmar::windows

int main(int argc, char** argv) {
    quillmar::windows::orderedFirst = quillmar::windows::orderThreadExitCleanups();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
