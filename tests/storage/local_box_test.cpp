/*
 * Tests LocalBox within one process. Each test opens box "db" in a fresh documents/quillmar folder
 * of a temporary directory, sometimes through FaultyFileSystem, and compares the data file byte
 * for byte with entries encoded by the test helpers. The tests cover the files made on first
 * start, append-only puts, when a put triggers compaction, recovery at opening (a leftover
 * compaction file, a cut tail, an undecodable entry, an oversized file), the lock, injected
 * failures at each compaction step, and file modes on POSIX. A box is released (by reset or end of
 * scope) before the same folder is opened again, because a second open fails at the lock even
 * within one process.
 */
#include "storage/local_box.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "box_bytes.h"
#include "faulty_file_system.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::concat;
using testing::encoded;
using testing::FaultyFileSystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Same key text as in the writer and tool tests.
const std::string kUser = "user";

class LocalBoxTest : public ::testing::Test {
protected:
    // Without files, the box uses its native file system. A failed open is reported as a test
    // failure and returns nullptr.
    std::unique_ptr<LocalBox> openBox(std::shared_ptr<BoxFileSystem> files = nullptr) {
        auto box =
            files ? LocalBox::open("db", dir(), std::move(files)) : LocalBox::open("db", dir());
        EXPECT_TRUE(box.ok()) << (box ? "" : box.message());
        return box ? std::move(box).value() : nullptr;
    }
    // Opens while capturing what the store prints.
    std::unique_ptr<LocalBox> openBoxPrinting(std::string& printed) {
        ::testing::internal::CaptureStdout();
        auto box = openBox();
        printed = ::testing::internal::GetCapturedStdout();
        return box;
    }

    // Nested two levels deep, so opening must create missing parent folders.
    fs::path dir() const { return temp_.path() / "documents" / "quillmar"; }
    fs::path dataFile() const { return dir() / "db.box"; }
    fs::path compactionFile() const { return dir() / "db.boxc"; }
    fs::path lockFile() const { return dir() / "db.lock"; }

    static Bytes userEntry(const std::string& text) {
        return encoded(BoxEntry::put(std::string(kUser), text));
    }
    // Creates the folder first, because tests write files before any box has made it.
    void writeData(const Bytes& bytes) {
        fs::create_directories(dir());
        writeFile(dataFile(), bytes);
    }

    TempDir temp_;
};

TEST_F(LocalBoxTest, firstStartCreatesTheDirectoryAndEmptyFiles) {
    auto box = openBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(fs::file_size(dataFile()), 0u);
    EXPECT_EQ(fs::file_size(lockFile()), 0u);
    EXPECT_FALSE(fs::exists(compactionFile()));
    EXPECT_EQ(box->get(kUser), nullptr);
    EXPECT_EQ(box->getText(kUser), std::nullopt);
    EXPECT_EQ(box->appendPosition(), 0);
}

TEST_F(LocalBoxTest, nameIsLowerCasedAndPathNamesAreRefused) {
    auto upper = LocalBox::open("DB", dir());
    ASSERT_TRUE(upper.ok());
    EXPECT_EQ(upper.value()->paths().data, dataFile());
    // Replacing the result destroys the open box, so it no longer holds the lock.
    upper = makeError("released");
    // Refused: empty names, dot names and names with either path separator.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
        EXPECT_FALSE(LocalBox::open(bad, dir()).ok()) << bad;
    }
}

TEST_F(LocalBoxTest, putIsVisibleAtOnceAndAfterRestart) {
    {
        auto box = openBox();
        ASSERT_TRUE(box->putText(kUser, "record").ok());
        EXPECT_EQ(box->getText(kUser), "record");
        // 25 bytes: 19 for the key user and the entry's framing, plus the 6 text bytes; the dump
        // test's user/abc entry is 22 = 19 + 3.
        EXPECT_EQ(box->appendPosition(), 19 + 6);
    }
    auto box = openBox();
    EXPECT_EQ(box->getText(kUser), "record");
    EXPECT_EQ(readFile(dataFile()), userEntry("record"));
}

TEST_F(LocalBoxTest, clearEmptiesTheFileForTheNextRun) {
    {
        auto box = openBox();
        ASSERT_TRUE(box->putText(kUser, "a").ok());
        ASSERT_TRUE(box->put(std::uint32_t{7}, BoxValue(3.5)).ok());
        ASSERT_TRUE(box->putText(kUser, "b").ok());
        auto removed = box->clear();
        ASSERT_TRUE(removed.ok());
        // Counts live keys (user and 7), not the three entries written.
        EXPECT_EQ(*removed, 2u);
        EXPECT_EQ(box->get(kUser), nullptr);
        EXPECT_EQ(box->supersededCount(), 0u);
        EXPECT_EQ(box->appendPosition(), 0);
    }
    EXPECT_EQ(fs::file_size(dataFile()), 0u);
    auto box = openBox();
    EXPECT_EQ(box->get(kUser), nullptr);
    EXPECT_EQ(box->get(std::uint32_t{7}), nullptr);
}

TEST_F(LocalBoxTest, secondSignInAppendsAndTheLastEntryCounts) {
    auto box = openBox();
    ASSERT_TRUE(box->putText(kUser, "first").ok());
    ASSERT_TRUE(box->putText(kUser, "second").ok());
    EXPECT_EQ(box->supersededCount(), 1u);
    EXPECT_EQ(readFile(dataFile()), concat({userEntry("first"), userEntry("second")}));
    box.reset();
    EXPECT_EQ(openBox()->getText(kUser), "second");
}

// Compaction depends on the superseded count, not the number of puts: 61 puts of one key leave 60
// superseded entries, and the 62nd put makes 61, which compacts.
TEST_F(LocalBoxTest, sixtyOnePutsDoNotCompactTheSixtySecondDoes) {
    auto box = openBox();
    Bytes expected;
    for (int i = 1; i <= 61; ++i) {
        ASSERT_TRUE(box->putText(kUser, "v" + std::to_string(i)).ok());
        expected = concat({expected, userEntry("v" + std::to_string(i))});
    }
    EXPECT_EQ(box->supersededCount(), 60u);
    EXPECT_EQ(readFile(dataFile()), expected);
    ASSERT_TRUE(box->putText(kUser, "v62").ok());
    EXPECT_EQ(box->supersededCount(), 0u);
    EXPECT_EQ(readFile(dataFile()), userEntry("v62"));
    EXPECT_EQ(box->appendPosition(), static_cast<std::int64_t>(userEntry("v62").size()));
    // Compaction rewrote the file, so the only live entry starts at 0.
    EXPECT_EQ(box->entries().at(kUser).offset, 0);
    EXPECT_FALSE(fs::exists(compactionFile()));
    // After compaction, puts append again and do not rewrite the file.
    ASSERT_TRUE(box->putText(kUser, "v63").ok());
    box.reset();
    EXPECT_EQ(readFile(dataFile()), concat({userEntry("v62"), userEntry("v63")}));
    EXPECT_EQ(openBox()->getText(kUser), "v63");
}

// Opening never compacts, even with 69 superseded entries; the first put does.
TEST_F(LocalBoxTest, seventyEntryFileOpensUncompactedAndTheNextPutCompacts) {
    Bytes file;
    for (int i = 1; i <= 70; ++i)
        file = concat({file, userEntry("v" + std::to_string(i))});
    writeData(file);
    auto box = openBox();
    EXPECT_EQ(box->supersededCount(), 69u);
    EXPECT_EQ(readFile(dataFile()), file);
    ASSERT_TRUE(box->put(std::string("other"), BoxValue(std::int64_t{5})).ok());
    EXPECT_EQ(box->supersededCount(), 0u);
    // Live entries keep their file order: the newest "user" entry, then the new key.
    const Bytes other = encoded(BoxEntry::put(std::string("other"), BoxValue(std::int64_t{5})));
    EXPECT_EQ(readFile(dataFile()), concat({userEntry("v70"), other}));
    EXPECT_EQ(box->entries().at("other").offset,
              static_cast<std::int64_t>(userEntry("v70").size()));
}

// With the sixty-one-put test, compaction needs more than 60 superseded entries and more than 15 %
// of the live keys. 63 of 420 is exactly 15 % and does not compact; 64 does.
TEST_F(LocalBoxTest, ratioRuleNeedsMoreThanFifteenPercentOfLiveKeys) {
    auto box = openBox();
    // 420 live keys: 61 replaced entries are 14.5 %, 64 are 15.2 %.
    for (std::uint32_t key = 0; key < 420; ++key)
        ASSERT_TRUE(box->put(key, BoxValue()).ok());
    for (std::uint32_t key = 0; key < 63; ++key)
        ASSERT_TRUE(box->put(key, BoxValue(true)).ok());
    EXPECT_EQ(box->supersededCount(), 63u);
    ASSERT_TRUE(box->put(std::uint32_t{63}, BoxValue(true)).ok());
    EXPECT_EQ(box->supersededCount(), 0u);
    // Compaction keeps all 420 keys, including those that were never replaced.
    EXPECT_EQ(box->size(), 420u);
    box.reset();
    auto reopened = openBox();
    EXPECT_EQ(*reopened->get(std::uint32_t{63}), BoxValue(true));
    EXPECT_EQ(*reopened->get(std::uint32_t{64}), BoxValue());
}

// a2 replaces a1 (1) and the deletion removes a2 (2). Deleting the absent key adds nothing.
TEST_F(LocalBoxTest, deletionsCountOnlyWhenTheKeyWasPresent) {
    const Bytes a1 = encoded(BoxEntry::put(std::string("a"), "1"));
    const Bytes a2 = encoded(BoxEntry::put(std::string("a"), "2"));
    writeData(concat({a1, a2, encoded(BoxEntry::deletion(std::string("a"))),
                      encoded(BoxEntry::deletion(std::string("absent"))), userEntry("u")}));
    auto box = openBox();
    EXPECT_EQ(box->supersededCount(), 2u);
    EXPECT_EQ(box->get(std::string("a")), nullptr);
    EXPECT_EQ(box->getText(kUser), "u");
}

TEST_F(LocalBoxTest, everyValueTypeSurvivesARestart) {
    const BoxValue nested(
        BoxMap{{{BoxValue("list"), BoxValue(BoxMixedList{{BoxValue(std::int64_t{-3}),
                                                          BoxValue(std::vector<std::uint8_t>{1, 2}),
                                                          BoxValue(BoxZonedDate{1000, true})}})},
                {BoxValue(std::int64_t{9}), BoxValue(BoxBigInt{"123"})}}});
    {
        auto box = openBox();
        // The largest 32-bit key, next to a non-ASCII string key.
        ASSERT_TRUE(box->put(std::uint32_t{4294967295u}, nested).ok());
        ASSERT_TRUE(box->put(std::string("Çıkış"), BoxValue(std::vector<double>{0.5})).ok());
    }
    auto box = openBox();
    EXPECT_EQ(*box->get(std::uint32_t{4294967295u}), nested);
    EXPECT_EQ(*box->get(std::string("Çıkış")), BoxValue(std::vector<double>{0.5}));
    // getText gives nothing for a value that is not text.
    EXPECT_EQ(box->getText("Çıkış"), std::nullopt);
}

// Only the compaction file exists, which counts as a finished compaction: it is renamed to the
// data file and its contents are kept.
TEST_F(LocalBoxTest, compactionFileAloneIsRestored) {
    fs::create_directories(dir());
    writeFile(compactionFile(), userEntry("compacted"));
    std::string printed;
    auto box = openBoxPrinting(printed);
    EXPECT_EQ(printed, "Restoring compacted file.\n");
    EXPECT_EQ(box->getText(kUser), "compacted");
    EXPECT_FALSE(fs::exists(compactionFile()));
    EXPECT_EQ(readFile(dataFile()), userEntry("compacted"));
}

// With a data file present, the compaction file counts as unfinished. It is deleted silently, and
// the data file wins.
TEST_F(LocalBoxTest, compactionFileBesideTheDataFileIsDeleted) {
    writeData(userEntry("data"));
    writeFile(compactionFile(), userEntry("half-written compaction"));
    std::string printed;
    auto box = openBoxPrinting(printed);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(box->getText(kUser), "data");
    EXPECT_FALSE(fs::exists(compactionFile()));
}

TEST_F(LocalBoxTest, damagedTailIsCutAndTheNextPutLandsThere) {
    const Bytes complete = concat({userEntry("one"), userEntry("two")});
    const Bytes cut = userEntry("three");
    // The third entry is cut after 10 bytes.
    writeData(concat({complete, Bytes(cut.begin(), cut.begin() + 10)}));
    std::string printed;
    auto box = openBoxPrinting(printed);
    EXPECT_EQ(printed, "Recovering corrupted box.\n");
    EXPECT_EQ(box->getText(kUser), "two");
    // The next put overwrites the cut bytes, starting at the end of the last complete entry.
    EXPECT_EQ(box->appendPosition(), static_cast<std::int64_t>(complete.size()));
    EXPECT_EQ(readFile(dataFile()), complete);
    ASSERT_TRUE(box->putText(kUser, "four").ok());
    box.reset();
    auto reopened = openBoxPrinting(printed);
    // The second opening prints nothing, because the tail was already cut.
    EXPECT_EQ(printed, "");
    EXPECT_EQ(readFile(dataFile()), concat({complete, userEntry("four")}));
}

TEST_F(LocalBoxTest, undecodableEntryFailsOpeningAndChangesNothing) {
    // A frame whose value has type id 42, which no adapter handles; two stray bytes follow it.
    Bytes body = testing::ByteBuilder().textKey(kUser).u8(42).bytes;
    const Bytes file = concat({userEntry("ok"), testing::frame(body), Bytes{1, 2}});
    writeData(file);
    // Two attempts show that a failed open leaves nothing behind that changes the next attempt.
    // The stray tail is not cut either.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto box = LocalBox::open("db", dir());
        ASSERT_FALSE(box.ok());
        EXPECT_EQ(box.message(),
                  "Cannot read, unknown typeId: 42. Did you forget to register an adapter?");
        EXPECT_EQ(readFile(dataFile()), file);
    }
}

TEST_F(LocalBoxTest, sameBoxCannotBeOpenedTwice) {
    auto first = openBox();
    auto second = LocalBox::open("db", dir());
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.message().find("db.lock"), std::string::npos) << second.message();
    // The refused second open does not disturb the first box.
    EXPECT_TRUE(first->putText(kUser, "still fine").ok());
}

// Leftover bytes in the lock file do not block opening; the open empties the file.
TEST_F(LocalBoxTest, staleLockFileDoesNotBlock) {
    fs::create_directories(dir());
    writeFile(lockFile(), Bytes{'o', 'l', 'd'});
    auto box = openBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(fs::file_size(lockFile()), 0u);
}

// A documents folder under a user name such as "Çağrı" must work everywhere, Windows included,
// where a narrow path could not name it.
TEST_F(LocalBoxTest, folderNameBeyondAsciiWorksAndShowsAsUtf8InErrors) {
    // u8 builds the path from UTF-8, so non-ASCII folder names can be named on every platform.
    const fs::path folder = temp_.path() / fs::path(u8"Çağrı Işık") / "quillmar";
    {
        auto box = LocalBox::open("db", folder);
        ASSERT_TRUE(box.ok()) << box.message();
        ASSERT_TRUE((*box)->putText(kUser, "kayıt").ok());
        // Refused at the lock, and the message spells the folder name in UTF-8.
        auto second = LocalBox::open("db", folder);
        ASSERT_FALSE(second.ok());
        EXPECT_NE(second.message().find("Çağrı Işık"), std::string::npos) << second.message();
    }
    auto box = LocalBox::open("db", folder);
    ASSERT_TRUE(box.ok()) << box.message();
    EXPECT_EQ((*box)->getText(kUser), "kayıt");
    EXPECT_EQ(readFile(folder / "db.box"), userEntry("kayıt"));
}

TEST_F(LocalBoxTest, failedWriteLeavesTheIndexAndTheNextPutLandsAtAppendPosition) {
    auto files = std::make_shared<FaultyFileSystem>();
    auto box = openBox(files);
    ASSERT_TRUE(box->putText(kUser, "before").ok());
    const std::int64_t position = box->appendPosition();
    // Only appends to the data file fail, after 30 of the entry's bytes have reached the file.
    files->failWhen = [](const std::string& line) { return line == "write db.box"; };
    files->bytesWrittenBeforeFailure = 30;
    // Its entry is 19 + 14 = 33 bytes, of which 30 are written.
    const Status failed = box->putText(kUser, "lost-lost-lost");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "Injected failure: write db.box");
    EXPECT_EQ(box->getText(kUser), "before");
    EXPECT_EQ(box->supersededCount(), 0u);
    // Neither the index nor the append position moves, so the next put overwrites the partial
    // bytes.
    EXPECT_EQ(box->appendPosition(), position);
    files->failWhen = nullptr;
    // The new entry of 19 + 5 = 24 bytes covers 24 of the 30 partial bytes. The remaining 6 are
    // the tail cut when the box is reopened.
    ASSERT_TRUE(box->putText(kUser, "after").ok());
    EXPECT_EQ(box->entries().at(kUser).offset, position);
    box.reset();
    // The shorter entry overwrote the partial bytes; what remains of them is cut at opening.
    std::string printed;
    auto reopened = openBoxPrinting(printed);
    EXPECT_EQ(printed, "Recovering corrupted box.\n");
    EXPECT_EQ(reopened->getText(kUser), "after");
    EXPECT_EQ(readFile(dataFile()), concat({userEntry("before"), userEntry("after")}));
}

TEST_F(LocalBoxTest, failedTruncationLeavesTheBoxAsItWas) {
    auto files = std::make_shared<FaultyFileSystem>();
    auto box = openBox(files);
    ASSERT_TRUE(box->putText(kUser, "kept").ok());
    // The failure hits clear's truncation of the data file.
    files->failWhen = [](const std::string& line) { return line == "truncate db.box"; };
    EXPECT_FALSE(box->clear().ok());
    EXPECT_EQ(box->getText(kUser), "kept");
}

// Uses a FaultyFileSystem to log and fail each step of a compaction.
class CompactionTest : public LocalBoxTest {
protected:
    // A box holding 61 puts of "user": the next put compacts.
    std::unique_ptr<LocalBox> boxAtTheEdge() {
        files_ = std::make_shared<FaultyFileSystem>();
        auto box = openBox(files_);
        for (int i = 1; i <= 61; ++i) {
            EXPECT_TRUE(box->putText(kUser, "v" + std::to_string(i)).ok());
        }
        before_ = readFile(dataFile());
        // Clearing the log keeps only the operations of the compacting put.
        files_->log.clear();
        return box;
    }

    std::shared_ptr<FaultyFileSystem> files_;
    Bytes before_;
};

TEST_F(CompactionTest, flushesTheCompactionFileBeforeTheRenameAndTheDirectoryAfter) {
    auto box = boxAtTheEdge();
    ASSERT_TRUE(box->putText(kUser, "v62").ok());
    // The new entry is appended before compaction starts. The compaction file is synced before the
    // rename so that its bytes are on disk when it replaces db.box. The directory is synced after
    // the rename so that the rename itself is stored. db.box is then opened again for later
    // appends.
    const std::vector<std::string> expected = {
        "write db.box", "open db.boxc",          "read db.box",   "write db.boxc",
        "sync db.boxc", "rename db.boxc db.box", "syncDirectory", "open db.box"};
    EXPECT_EQ(files_->log, expected);
    files_->log.clear();
    ASSERT_TRUE(box->putText(kUser, "v63").ok());
    EXPECT_EQ(files_->log, std::vector<std::string>{"write db.box"});  // Puts stay unforced.
}

// The put's entry is already appended and indexed when the copy fails, so its value is visible,
// and the superseded count keeps its 61.
TEST_F(CompactionTest, failedCopyFailsThePutButKeepsItsEntry) {
    auto box = boxAtTheEdge();
    files_->failWhen = [](const std::string& line) { return line == "write db.boxc"; };
    const Status status = box->putText(kUser, "v62");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(box->getText(kUser), "v62");
    EXPECT_EQ(box->supersededCount(), 61u);
    EXPECT_EQ(readFile(dataFile()), concat({before_, userEntry("v62")}));
    // The half-written compaction file stays until the next opening deletes it, because a data
    // file exists.
    EXPECT_TRUE(fs::exists(compactionFile()));
    EXPECT_TRUE(files_->logged("rename").empty());
    box.reset();
    auto reopened = openBox();
    EXPECT_EQ(reopened->getText(kUser), "v62");
    EXPECT_FALSE(fs::exists(compactionFile()));
}

TEST_F(CompactionTest, dataFileEndingEarlyFailsWithUnexpectedEof) {
    auto box = boxAtTheEdge();
    // Each read returns at most 3 bytes; compaction treats the short read as an early end of the
    // data file.
    files_->readLimit = 3;
    const Status status = box->putText(kUser, "v62");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "Could not compact box: Unexpected EOF.");
    EXPECT_EQ(readFile(dataFile()), concat({before_, userEntry("v62")}));
}

// When the sync fails, the rename never happens, so the unsynced copy never replaces the data
// file.
TEST_F(CompactionTest, failedFlushStopsBeforeTheRename) {
    auto box = boxAtTheEdge();
    files_->failWhen = [](const std::string& line) { return line == "sync db.boxc"; };
    ASSERT_FALSE(box->putText(kUser, "v62").ok());
    EXPECT_TRUE(files_->logged("rename").empty());
    EXPECT_EQ(readFile(dataFile()), concat({before_, userEntry("v62")}));
}

// Renames fail only for this put; the old data file stays in use, and the appended v62 entry stays
// in it.
TEST_F(CompactionTest, failedRenameKeepsTheOldFileInUse) {
    auto box = boxAtTheEdge();
    files_->failWhen = [](const std::string& line) { return line.rfind("rename", 0) == 0; };
    ASSERT_FALSE(box->putText(kUser, "v62").ok());
    EXPECT_EQ(box->supersededCount(), 61u);
    files_->failWhen = nullptr;
    // The next put compacts again, now successfully, and lands after the old entries.
    ASSERT_TRUE(box->putText(kUser, "v63").ok());
    EXPECT_EQ(box->supersededCount(), 0u);
    EXPECT_EQ(readFile(dataFile()), userEntry("v63"));
}

// remove appends a deletion entry, which counts as one superseded entry.
TEST_F(LocalBoxTest, removeWritesADeletionThatLastsAcrossRestarts) {
    {
        auto box = openBox();
        ASSERT_TRUE(box);
        ASSERT_TRUE(box->putText(kUser, "abc").ok());
        ASSERT_TRUE(box->putText("other", "kept").ok());
        ASSERT_TRUE(box->remove(BoxKey(std::string(kUser))).ok());
        EXPECT_EQ(box->get(BoxKey(std::string(kUser))), nullptr);
        EXPECT_EQ(box->supersededCount(), 1u);
        // An absent key writes nothing.
        const auto before = fs::file_size(dataFile());
        ASSERT_TRUE(box->remove(BoxKey(std::string("never"))).ok());
        EXPECT_EQ(fs::file_size(dataFile()), before);
    }
    const Bytes expected =
        concat({userEntry("abc"), encoded(BoxEntry::put(std::string("other"), std::string("kept"))),
                encoded(BoxEntry::deletion(std::string(kUser)))});
    EXPECT_EQ(readFile(dataFile()), expected);
    auto reopened = openBox();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->get(BoxKey(std::string(kUser))), nullptr);
    EXPECT_EQ(reopened->getText("other"), std::optional<std::string>("kept"));
}

// A file above the cap is neither read (a huge one would exhaust memory) nor cut: opening fails
// and the start-up's message box tells the user that nothing was deleted. At the cap the file is
// still read, and its zero tail is cut as any damaged tail is.
TEST_F(LocalBoxTest, dataFileAboveTheCapIsRefusedAndLeftAsItIs) {
    // The open only reads the data file's size, so sparse files larger than the cap can be tested
    // without using disk space.
    const auto cap = static_cast<std::uintmax_t>(LocalBox::kMaxDataFileSize);
    const Bytes entry = userEntry("kept");
    const Bytes compaction = userEntry("half-written compaction");
    // One byte over the cap, and on POSIX also 1 TiB.
    std::vector<std::uintmax_t> sizes = {cap + 1};
#ifndef _WIN32
    // mingw-w64's C library refuses to extend a file beyond the free disk space, sparse or not.
    sizes.push_back(std::uintmax_t{1} << 40);
#endif
    for (const std::uintmax_t size : sizes) {
        SCOPED_TRACE(size);
        writeData(entry);
        fs::resize_file(dataFile(), size);  // sparse: the tail reads as zeros
        // This compaction file would be deleted by an accepted open. Its survival shows the
        // refusal comes first.
        writeFile(compactionFile(), compaction);
        const auto box = LocalBox::open("db", dir());
        ASSERT_FALSE(box.ok());
        EXPECT_NE(box.message().find("db.box"), std::string::npos) << box.message();
        // Neither cut nor truncated: the size is unchanged.
        EXPECT_EQ(fs::file_size(dataFile()), size);
        std::ifstream head(dataFile(), std::ios::binary);
        Bytes first(entry.size());
        head.read(reinterpret_cast<char*>(first.data()),
                  static_cast<std::streamsize>(first.size()));
        EXPECT_EQ(first, entry);
        EXPECT_EQ(readFile(compactionFile()), compaction);
    }
    // Exactly at the cap, the file is read; its zeros after the entry form a damaged tail.
    writeData(entry);
    fs::resize_file(dataFile(), cap);
    std::string printed;
    auto box = openBoxPrinting(printed);
    ASSERT_TRUE(box);
    EXPECT_EQ(printed, "Recovering corrupted box.\n");
    EXPECT_EQ(box->getText(kUser), "kept");
    EXPECT_EQ(readFile(dataFile()), entry);
}

#ifndef _WIN32
// Modes as the file system reports them, under the umask most sessions start with: the box's
// files must be private whatever the umask leaves.
class PrivateBoxFilesTest : public LocalBoxTest {
protected:
    // umask 022 would leave new folders at 0755 and files at 0644; the box must tighten both. The
    // previous umask is restored afterwards.
    void SetUp() override { previousUmask_ = ::umask(022); }
    void TearDown() override { ::umask(previousUmask_); }

    // The permission bits, to compare with octal literals.
    static int modeOf(const fs::path& path) {
        // symlink_status reads the path's own permission bits, without following links.
        return static_cast<int>(fs::symlink_status(path).permissions() & fs::perms::mask);
    }

    mode_t previousUmask_ = 0;
};

TEST_F(PrivateBoxFilesTest, folderAndFilesArePrivateToTheUser) {
    const int folder = 0700;
    const int file = 0600;
    // The folder as an earlier version or the user left it; nullopt: the first start makes it.
    const std::optional<fs::perms> before[] = {std::nullopt, fs::perms(0755), fs::perms(0777),
                                               fs::perms(0711), fs::perms(0700)};
    for (const std::optional<fs::perms>& mode : before) {
        SCOPED_TRACE(mode ? static_cast<int>(*mode) : -1);
        // Each iteration starts with no folder; the box from the previous iteration is already
        // closed at the end of its loop body.
        fs::remove_all(dir());
        if (mode) {
            fs::create_directories(dir());
            fs::permissions(dir(), *mode);
        }
        auto box = openBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(modeOf(dir()), folder);
        EXPECT_EQ(modeOf(dataFile()), file);
        EXPECT_EQ(modeOf(lockFile()), file);
        // 62 puts compact: the data file is then the renamed compaction file.
        for (int i = 0; i < 62; ++i) {
            ASSERT_TRUE(box->putText(kUser, "v" + std::to_string(i)).ok());
        }
        // After compaction, only the v61 entry is left in the file.
        EXPECT_EQ(fs::file_size(dataFile()), userEntry("v61").size());
        EXPECT_EQ(modeOf(dataFile()), file);
    }
    // The documents folder above keeps the 0755 that umask 022 gives a new folder.
    EXPECT_EQ(modeOf(dir().parent_path()), 0755) << "only the box's own folder";
}
#endif

}  // namespace
}  // namespace quillmar
