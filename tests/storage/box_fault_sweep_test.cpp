// Every file operation of a put that compacts, failed in turn (with and without part of a write
// reaching the file first): the put reports the failure, the box either takes the next put or
// says it is unusable, and a reopened box holds every put that completed, with nothing older
// coming back.

#include <gtest/gtest.h>

#include <algorithm>

#include "faulty_file_system.h"
#include "storage/local_box.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;

const std::string kUser = "user";

// A box holding "other" and 61 puts of "user": the next put compacts.
std::unique_ptr<LocalBox> boxAtTheEdge(const fs::path& dir,
                                       const std::shared_ptr<FaultyFileSystem>& files) {
    auto box = LocalBox::open("db", dir, files);
    EXPECT_TRUE(box.ok());
    if (!box) {
        return nullptr;
    }
    EXPECT_TRUE((*box)->putText("other", "kept").ok());
    for (int i = 1; i <= 61; ++i) {
        EXPECT_TRUE((*box)->putText(kUser, "v" + std::to_string(i)).ok());
    }
    files->log.clear();
    return std::move(box).value();
}

// The operations of a compacting put that goes through, in order.
std::vector<std::string> operationsOfACompactingPut() {
    testing::TempDir temp;
    auto files = std::make_shared<FaultyFileSystem>();
    auto box = boxAtTheEdge(temp.path(), files);
    EXPECT_TRUE(box && box->putText(kUser, "v62").ok());
    return files->log;
}

struct Injected {
    std::size_t step;
    std::size_t bytesBeforeFailure;
};

// Fails operation number `step` of the put of "v62", then puts "v63" with nothing failing, and
// reopens on the native file system.
void failOneStep(const Injected& injected, const std::string& operation) {
    SCOPED_TRACE("failing step " + std::to_string(injected.step) + " (" + operation + ") after " +
                 std::to_string(injected.bytesBeforeFailure) + " bytes");
    testing::TempDir temp;
    auto files = std::make_shared<FaultyFileSystem>();
    auto box = boxAtTheEdge(temp.path(), files);
    ASSERT_TRUE(box);
    files->bytesWrittenBeforeFailure = injected.bytesBeforeFailure;
    files->failWhen = [&files, step = injected.step](const std::string&) {
        return files->log.size() == step + 1;
    };
    const Status failed = box->putText(kUser, "v62");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "Injected failure: " + operation);
    // Only a failed write of the entry itself takes the put back.
    std::string expected = injected.step == 0 ? "v61" : "v62";
    EXPECT_EQ(box->getText(kUser), expected);
    EXPECT_EQ(box->getText("other"), "kept");

    files->failWhen = nullptr;
    const Status next = box->putText(kUser, "v63");
    if (next.ok()) {
        expected = "v63";
        EXPECT_EQ(box->getText(kUser), "v63");
    } else {
        EXPECT_NE(next.message().find("unusable"), std::string::npos) << next.message();
    }
    box.reset();

    auto reopened = LocalBox::open("db", temp.path());
    ASSERT_TRUE(reopened.ok()) << reopened.message();
    EXPECT_EQ((*reopened)->getText(kUser), expected);
    EXPECT_EQ((*reopened)->getText("other"), "kept");
    EXPECT_EQ((*reopened)->size(), 2u);
    EXPECT_FALSE(fs::exists(temp.path() / "db.boxc"));
}

TEST(BoxFaultSweep, everyStepOfACompactingPutFailsCleanly) {
    const std::vector<std::string> operations = operationsOfACompactingPut();
    // The entry's write, then creating, filling, flushing and renaming the compaction file, the
    // directory flush and reopening the data file.
    for (const char* expected : {"write db.box", "open db.boxc", "write db.boxc", "sync db.boxc",
                                 "rename db.boxc db.box", "syncDirectory"}) {
        EXPECT_NE(std::find(operations.begin(), operations.end(), expected), operations.end())
            << expected << " missing from " << ::testing::PrintToString(operations);
    }
    ASSERT_EQ(operations.front(), "write db.box");
    ASSERT_EQ(operations.back(), "open db.box");
    for (std::size_t step = 0; step < operations.size(); ++step) {
        for (const std::size_t bytes : {std::size_t{0}, std::size_t{7}}) {
            failOneStep({step, bytes}, operations[step]);
        }
    }
}

}  // namespace
}  // namespace quillmar
