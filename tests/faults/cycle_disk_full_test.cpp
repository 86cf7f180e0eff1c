// A capture cycle on a full file system: a small tmpfs of the test's own holds original.png and
// saved.png. A cycle that finds no room ends with the file system's error, leaves whole files
// and no temporaries behind, and the next cycle after space returns works as if nothing happened.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/cycle_processor.h"
#include "imaging/img_compare.h"
#include "private_tmpfs.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kDiskBytes = 1024 * 1024;
// A PNG of this size is about 240 KB: the disk holds four of them.
constexpr int kWidth = 300;
constexpr int kHeight = 200;

// A picture that differs from variant to variant in a band across the middle.
CaptureFrame frame(int variant) {
    auto pixels = std::make_shared<Bytes>(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* px = pixels->data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
            const bool band = y > kHeight / 3 && y < 2 * kHeight / 3;
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(band ? 40 * variant : y);
            px[2] = 0x30;
            px[3] = 0xFF;
        }
    }
    return CaptureFrame{std::move(pixels), kWidth, kHeight};
}

enum class RoomFor { Nothing, OriginalOnly };

void PrintTo(RoomFor room, std::ostream* out) {
    *out << (room == RoomFor::Nothing ? "nothing" : "originalOnly");
}

class CycleDiskFullTest : public ::testing::TestWithParam<RoomFor> {
protected:
    void SetUp() override {
        auto disk = testing::PrivateTmpfs::mount(temp_.path() / "disk", kDiskBytes);
        if (!disk) {
            GTEST_SKIP() << "needs a tmpfs in a private mount namespace (root or CAP_SYS_ADMIN): "
                         << disk.message();
        }
        disk_ = std::move(disk).value();
    }

    CyclePaths paths() const {
        return {disk_->path() / "original.png", disk_->path() / "saved.png"};
    }
    Bytes original() const { return testing::readFile(paths().original); }
    Bytes saved() const { return testing::readFile(paths().saved); }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(disk_->path())) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    testing::TempDir temp_;
    std::unique_ptr<testing::PrivateTmpfs> disk_;
    CycleProcessor processor;
};

TEST_P(CycleDiskFullTest, failsWithTheErrorLeavesWholeFilesAndTheNextCycleWorks) {
    const Result<CycleOutcome> first = processor.process(frame(1), {}, paths());
    ASSERT_TRUE(first.ok()) << first.message();
    const Bytes originalBefore = original();
    const Bytes savedBefore = saved();

    // With room for one PNG and no original.png to give its pages back, the new original.png
    // fits and saved.png does not.
    if (GetParam() == RoomFor::OriginalOnly) {
        fs::remove(paths().original);
        disk_->fill(originalBefore.size() + 8 * 1024);
    } else {
        disk_->fill();
    }
    const Result<CycleOutcome> failed = processor.process(frame(2), {}, paths());
    ASSERT_FALSE(failed.ok()) << "the cycle did not notice the full disk";
    EXPECT_NE(failed.message().find("No space left on device"), std::string::npos)
        << failed.message();
    EXPECT_EQ(saved(), savedBefore) << "saved.png changed";
    if (GetParam() == RoomFor::Nothing) {
        EXPECT_EQ(original(), originalBefore) << "original.png changed";
    } else {
        EXPECT_NE(original(), originalBefore) << "the new original.png was not kept";
    }
    EXPECT_EQ(names(), (std::vector<std::string>{testing::PrivateTmpfs::kFillerName, "original.png",
                                                 "saved.png"}))
        << "a temporary file stayed behind";

    disk_->release();
    const Result<CycleOutcome> next = processor.process(frame(3), {}, paths());
    ASSERT_TRUE(next.ok()) << next.message();
    // Compared against the saved.png that survived, as a fresh decoder sees it.
    ASSERT_TRUE(next->compared);
    const Result<double> expected = imageCompare(savedBefore, *next->processed);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(next->difference, *expected);
    EXPECT_GT(next->difference, 0.0);
    EXPECT_EQ(saved(), *next->processed);
    EXPECT_EQ(original(), *next->processed);
    EXPECT_EQ(names(), (std::vector<std::string>{"original.png", "saved.png"}));
}

INSTANTIATE_TEST_SUITE_P(Faults, CycleDiskFullTest,
                         ::testing::Values(RoomFor::Nothing, RoomFor::OriginalOnly),
                         [](const ::testing::TestParamInfo<RoomFor>& tested) {
                             return tested.param == RoomFor::Nothing ? "noRoom" : "roomForOriginal";
                         });

}  // namespace
}  // namespace quillmar
