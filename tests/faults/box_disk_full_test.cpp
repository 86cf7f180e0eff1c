// The box store on a full file system: a small tmpfs of the test's own, filled up. A put that
// does not fit reports the file system's error and loses nothing that was stored before; the box
// reopens on the full disk, and works again once space returns.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "private_tmpfs.h"
#include "storage/local_box.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDiskBytes = 256 * 1024;
const std::string kNoSpace = "No space left on device";

class BoxDiskFullTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto disk = testing::PrivateTmpfs::mount(temp_.path() / "disk", kDiskBytes);
        if (!disk) {
            GTEST_SKIP() << "needs a tmpfs in a private mount namespace (root or CAP_SYS_ADMIN): "
                         << disk.message();
        }
        disk_ = std::move(disk).value();
    }

    fs::path dir() const { return disk_->path() / "quillmar"; }

    std::unique_ptr<LocalBox> openBox() {
        auto box = LocalBox::open("db", dir());
        EXPECT_TRUE(box.ok()) << (box ? "" : box.message());
        return box ? std::move(box).value() : nullptr;
    }

    // Every key with the value it must hold.
    void expectHolds(const LocalBox& box, const std::map<std::string, std::string>& stored) {
        EXPECT_EQ(box.size(), stored.size());
        for (const auto& [key, value] : stored) {
            EXPECT_EQ(box.getText(key), value) << key;
        }
    }

    testing::TempDir temp_;
    std::unique_ptr<testing::PrivateTmpfs> disk_;
};

TEST_F(BoxDiskFullTest, failedPutsLoseNothingAndTheBoxReopensOnTheFullDisk) {
    std::map<std::string, std::string> stored;
    auto box = openBox();
    ASSERT_TRUE(box);
    for (const std::string key : {"user", "a", "b"}) {
        ASSERT_TRUE(box->putText(key, key + "-before").ok());
        stored[key] = key + "-before";
    }
    disk_->fill();

    // Entries larger than a page: one of them runs into the full disk within a few puts, most
    // likely half written.
    const std::string big(5000, 'x');
    Status last = Ok{};
    for (int i = 0; i < 50 && last.ok(); ++i) {
        const std::string key = "k" + std::to_string(i);
        last = box->putText(key, key + big);
        if (last.ok()) {
            stored[key] = key + big;
        } else {
            EXPECT_EQ(box->get(key), nullptr) << "a failed put stays out of the index";
        }
    }
    ASSERT_FALSE(last.ok()) << "the disk never filled up";
    EXPECT_NE(last.message().find(kNoSpace), std::string::npos) << last.message();
    expectHolds(*box, stored);

    // A small put over an existing key may still fit into the data file's last page; whether or
    // not it does, the box must say so truthfully.
    if (box->putText("user", "small").ok()) {
        stored["user"] = "small";
    }
    box.reset();
    box = openBox();
    ASSERT_TRUE(box) << "the box did not reopen on the full disk";
    expectHolds(*box, stored);

    disk_->release();
    ASSERT_TRUE(box->putText("after", "space returned").ok());
    stored["after"] = "space returned";
    box.reset();
    box = openBox();
    ASSERT_TRUE(box);
    expectHolds(*box, stored);
}

// Compaction needs room for a second copy of the live entries; without it the put that triggered
// it fails, its own entry stays, and the next put after space returns compacts.
TEST_F(BoxDiskFullTest, compactionWithoutRoomFailsThePutButKeepsEveryEntry) {
    auto box = openBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->putText("other", "kept").ok());
    for (int i = 1; i <= 61; ++i) {
        ASSERT_TRUE(box->putText("user", "v" + std::to_string(i)).ok());
    }
    ASSERT_EQ(box->supersededCount(), 60u);
    // The data file holds about 1.4 KB: the next entry still fits into its first page, the
    // compaction file gets none.
    disk_->fill();
    const Status status = box->putText("user", "v62");
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find(kNoSpace), std::string::npos) << status.message();
    EXPECT_EQ(box->getText("user"), "v62");
    EXPECT_EQ(box->supersededCount(), 61u);

    box.reset();
    box = openBox();
    ASSERT_TRUE(box);
    EXPECT_FALSE(fs::exists(dir() / "db.boxc")) << "the cut-short compaction file stayed";
    expectHolds(*box, {{"other", "kept"}, {"user", "v62"}});

    disk_->release();
    ASSERT_TRUE(box->putText("user", "v63").ok());
    EXPECT_EQ(box->supersededCount(), 0u) << "the put after space returned did not compact";
    const std::uint64_t live = std::uint64_t{box->entries().at(std::string("other")).length} +
                               box->entries().at(std::string("user")).length;
    EXPECT_EQ(fs::file_size(dir() / "db.box"), live);
    box.reset();
    box = openBox();
    ASSERT_TRUE(box);
    expectHolds(*box, {{"other", "kept"}, {"user", "v63"}});
}

// Signing out must work on a full disk: emptying the data file needs no space.
TEST_F(BoxDiskFullTest, clearWorksOnAFullDisk) {
    auto box = openBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->putText("user", "record").ok());
    disk_->fill();
    auto removed = box->clear();
    ASSERT_TRUE(removed.ok()) << removed.message();
    EXPECT_EQ(*removed, 1u);
    box.reset();
    box = openBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->getText("user"), std::nullopt);
    EXPECT_EQ(fs::file_size(dir() / "db.box"), 0u);
}

}  // namespace
}  // namespace quillmar
