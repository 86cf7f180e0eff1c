// The box across real processes: the lock between two processes, the quillmar-box tool, and a
// writer killed at random moments.

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <thread>

#include "box_bytes.h"
#include "child_process.h"
#include "storage/local_box.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Bytes;
using testing::ChildProcess;
using testing::concat;
using testing::encoded;
using testing::readFile;
using testing::runProcess;
using testing::TempDir;
using testing::writeFile;

// posix_spawn runs this as a path, not a name searched on PATH.
const std::string kTool = QUILLMAR_BOX_TOOL;
const std::string kWriter = BOX_TEST_WRITER;
constexpr auto kPatience = 30s;  // generous: the machine may be busy with other tests

class BoxProcessTest : public ::testing::Test {
protected:
    // Both the tool and the writer take the folder as a plain string argument.
    std::string dir() const { return temp_.path().string(); }
    fs::path dataFile() const { return temp_.path() / "db.box"; }

    // The tool's own path goes first as argv[0]; args follow it.
    testing::ProcessResult tool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv);
    }

    // The exact bytes that putText(user, text) appends, used to build data files by hand and
    // compare against them.
    static Bytes userEntry(const std::string& text) {
        return encoded(BoxEntry::put(std::string("user"), text));
    }

    TempDir temp_;
};

// This process holds the box. Even the read-only get fails at the lock with exit code 3 and no
// standard output, and it leaves the data file byte for byte as it was.
TEST_F(BoxProcessTest, secondProcessFailsAtTheLockAndTheFirstIsUnaffected) {
    auto box = LocalBox::open("db", dir());
    ASSERT_TRUE(box.ok());
    ASSERT_TRUE((*box)->putText("user", "first").ok());
    const Bytes before = readFile(dataFile());
    for (const auto& args : std::vector<std::vector<std::string>>{{"get", dir(), "db", "user"},
                                                                  {"put", dir(), "db", "user", "x"},
                                                                  {"clear", dir(), "db"}}) {
        const auto result = tool(args);
        EXPECT_EQ(result.exitCode, 3) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        // The message names the lock file that blocked the open.
        EXPECT_NE(result.err.find("db.lock"), std::string::npos) << result.err;
    }
    EXPECT_EQ(readFile(dataFile()), before);
    // The holder goes on working after the refused attempts.
    ASSERT_TRUE((*box)->putText("user", "second").ok());
    EXPECT_EQ((*box)->getText("user"), "second");
}

// The writer's hold mode splits its input on whitespace, so texts sent to it cannot contain
// spaces.
TEST_F(BoxProcessTest, boxHeldByAnotherProcessCannotBeOpenedHere) {
    ChildProcess holder({kWriter, "hold", dir(), "db"});
    ASSERT_EQ(holder.readLine(kPatience), "ready");
    holder.writeLine("put user fromHolder");
    ASSERT_EQ(holder.readLine(kPatience), "ok");
    const Bytes before = readFile(dataFile());
    auto second = LocalBox::open("db", dir());
    ASSERT_FALSE(second.ok());
    // A refused open changes nothing on disk.
    EXPECT_NE(second.message().find("db.lock"), std::string::npos) << second.message();
    EXPECT_EQ(readFile(dataFile()), before);
    holder.writeLine("put user again");
    EXPECT_EQ(holder.readLine(kPatience), "ok");
    // End of input ends the writer's hold loop. Its exit releases the lock, so the reopen below
    // can succeed.
    holder.closeInput();
    EXPECT_EQ(holder.wait(), 0);
    auto reopened = LocalBox::open("db", dir());
    ASSERT_TRUE(reopened.ok());
    // Only the holder's last put counts.
    EXPECT_EQ((*reopened)->getText("user"), "again");
}

// The killed holder leaves db.lock on disk, yet opening succeeds; the file's presence alone does
// not block.
TEST_F(BoxProcessTest, lockOfAKilledProcessDoesNotBlock) {
    {
        ChildProcess holder({kWriter, "hold", dir(), "db"});
        ASSERT_EQ(holder.readLine(kPatience), "ready");
        holder.kill();
        holder.wait();
    }
    EXPECT_TRUE(fs::exists(temp_.path() / "db.lock"));
    EXPECT_TRUE(LocalBox::open("db", dir()).ok());
}

// Each argument list below is malformed: no command, an unknown command, or a missing name, key or
// text. All of them exit with 2 and print usage to standard error.
TEST_F(BoxProcessTest, toolHelpAndWrongUsage) {
    const auto help = tool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: quillmar-box"), std::string::npos);
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"frobnicate"},
                                                                  {"get", dir(), "db"},
                                                                  {"dump", dir()},
                                                                  {"put", dir(), "db", "k"}}) {
        const auto result = tool(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("Usage:"), std::string::npos);
    }
}

TEST_F(BoxProcessTest, toolPutGetClearThroughTheStore) {
    // Exit code 1 means the key is absent; the same happens before the box file exists.
    EXPECT_EQ(tool({"get", dir(), "db", "user"}).exitCode, 1);
    // The name is lower-cased, so "DB" and "db" are the same box. The text's non-ASCII letters and
    // quotes must arrive unchanged.
    const auto put = tool({"put", dir(), "DB", "user", "Çıkış \"abc\""});
    EXPECT_EQ(put.exitCode, 0) << put.err;
    const auto get = tool({"get", dir(), "db", "user"});
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_EQ(get.out, "Çıkış \"abc\"\n");
    EXPECT_EQ(tool({"put", dir(), "db", "other", "1"}).exitCode, 0);
    const auto cleared = tool({"clear", dir(), "db"});
    EXPECT_EQ(cleared.exitCode, 0);
    // clear prints the number of keys it removed: user and other make 2.
    EXPECT_EQ(cleared.out, "2\n");
    EXPECT_EQ(fs::file_size(dataFile()), 0u);
    EXPECT_EQ(tool({"get", dir(), "db", "user"}).exitCode, 1);
}

TEST_F(BoxProcessTest, toolPrintsTheStoreLineFirst) {
    // The second entry lacks its last byte, which gives a damaged tail.
    const Bytes cut = userEntry("cut");
    writeFile(dataFile(), concat({userEntry("kept"), Bytes(cut.begin(), cut.end() - 1)}));
    const auto get = tool({"get", dir(), "db", "user"});
    EXPECT_EQ(get.exitCode, 0);
    // The store prints its recovery line before the tool prints the value; both go to standard
    // output.
    EXPECT_EQ(get.out, "Recovering corrupted box.\nkept\n");
}

// Offsets add up entry by entry: 0+22=22, 22+53=75, 75+39=114, 114+27=141, 141+14=155.
// invalidOffset 155 is where the two trailing 9 bytes begin.
TEST_F(BoxProcessTest, dumpPrintsEveryEntryAsJson) {
    const BoxValue list(BoxMixedList{{BoxValue(std::int64_t{-3}), BoxValue(2.5), BoxValue(),
                                      BoxValue(std::vector<std::uint8_t>{0, 255}),
                                      BoxValue(BoxLocalDate{1700000000000})}});
    const BoxValue map(BoxMap{{{BoxValue("a"), BoxValue(true)},
                               {BoxValue(std::int64_t{1}), BoxValue(std::vector<bool>{false})}}});
    const Bytes file = concat({userEntry("abc"), encoded(BoxEntry::put(std::uint32_t{7}, list)),
                               encoded(BoxEntry::put(std::string("m"), map)),
                               encoded(BoxEntry::put(std::string("esc"), "q\"b\\n\n\x01ğ")),
                               encoded(BoxEntry::deletion(std::string("user"))), Bytes{9, 9}});
    writeFile(dataFile(), file);
    const auto dump = tool({"dump", dir(), "db"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    // JSON object keys are strings, so the map key 1 appears as "1". Byte lists become number
    // arrays, and the date appears as its number.
    EXPECT_EQ(dump.out,
              R"({"entries":[)"
              R"({"offset":0,"length":22,"key":"user","deleted":false,"type":4,"value":"abc"},)"
              R"({"offset":22,"length":53,"key":7,"deleted":false,"type":10,)"
              R"("value":[-3,2.5,null,[0,255],1700000000000]},)"
              R"({"offset":75,"length":39,"key":"m","deleted":false,"type":11,)"
              R"("value":{"a":true,"1":[false]}},)"
              R"({"offset":114,"length":27,"key":"esc","deleted":false,"type":4,)"
              R"("value":"q\"b\\n\n\u0001ğ"},)"
              R"({"offset":141,"length":14,"key":"user","deleted":true,"type":null,"value":null}],)"
              R"("invalidOffset":155})"
              "\n");
    EXPECT_EQ(readFile(dataFile()), file);  // no recovery, no lock file
    // dump only reads the box.
    EXPECT_FALSE(fs::exists(temp_.path() / "db.lock"));
}

// The box stays open in this process during the first dump, so dump does not take the lock.
TEST_F(BoxProcessTest, dumpReadsABoxThatIsLockedAndFailsOnUndecodableEntries) {
    {
        auto box = LocalBox::open("db", dir());
        ASSERT_TRUE(box.ok());
        ASSERT_TRUE((*box)->putText("user", "abc").ok());
        EXPECT_EQ(tool({"dump", dir(), "db"}).exitCode, 0);
    }
    // The only frame has 5 as its key type, which dump cannot decode.
    writeFile(dataFile(), testing::frame(testing::ByteBuilder().u8(5).bytes));
    const auto broken = tool({"dump", dir(), "db"});
    EXPECT_EQ(broken.exitCode, 3);
    EXPECT_NE(broken.err.find("Unsupported key type. Frame might be corrupted."),
              std::string::npos);
    // A box that does not exist fails with 3, not with an empty dump.
    EXPECT_EQ(tool({"dump", dir(), "missing"}).exitCode, 3);
}

// Kills a writer at random moments, also in the middle of compactions, and checks after each
// kill that the box opens and holds at least the last put the writer reported complete.
TEST_F(BoxProcessTest, killedWriterNeverLosesACompletedPut) {
#if defined(__SANITIZE_ADDRESS__)
    // Each iteration starts a new writer process.
    constexpr int kIterations = 100;  // each start of an instrumented writer takes far longer
#else
    constexpr int kIterations = 400;
#endif
    // The seed changes every run and is printed at the end, so a failing kill pattern can be
    // traced.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // 0 puts means the kill can land while the writer is still opening the box or writing its
    // static keys.
    std::uniform_int_distribution<int> putsBeforeKill(0, 130);
    std::uniform_int_distribution<int> extraMicros(0, 3000);
    // The writer resumes from the stored counter plus one, so the reported numbers keep rising
    // across iterations, and one maximum covers all of them.
    unsigned long long lastReported = 0;
    int lost = 0;
    // These three tallies only go into the printed summary; they show how often kills hit a
    // compaction or a half-written entry.
    int compactionFilesLeft = 0;
    int recoveredTails = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kIterations; ++i) {
        ChildProcess writer({kWriter, "count", dir(), "db"});
        ASSERT_TRUE(writer.started());
        const int wanted = putsBeforeKill(random);
        // Only lines that start with a digit are counter reports; seen counts completed puts.
        for (int seen = 0; seen < wanted;) {
            auto line = writer.readLine(kPatience);
            ASSERT_TRUE(line.has_value()) << "writer stopped early in iteration " << i;
            if (!line->empty() && std::isdigit(static_cast<unsigned char>((*line)[0]))) {
                lastReported = std::max(lastReported, std::stoull(*line));
                ++seen;
            }
        }
        // A random delay of up to 3 ms spreads the kill across the writer's next put, and
        // sometimes into a compaction.
        std::this_thread::sleep_for(std::chrono::microseconds(extraMicros(random)));
        writer.kill();
        writer.wait();
        // Reports printed before the kill but still unread in the pipe also count as completed
        // puts.
        std::istringstream rest(writer.readRest());
        for (std::string line; std::getline(rest, line);) {
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
                lastReported = std::max(lastReported, std::stoull(line));
            }
        }
        // A kill between creating and renaming the compaction file leaves db.boxc behind. The open
        // below must cope with it.
        compactionFilesLeft += fs::exists(temp_.path() / "db.boxc") ? 1 : 0;
        ::testing::internal::CaptureStdout();
        // Output is captured to count how often opening printed the recovery line for a cut tail.
        auto box = LocalBox::open("db", dir());
        recoveredTails +=
            ::testing::internal::GetCapturedStdout().find("Recovering") != std::string::npos ? 1
                                                                                             : 0;
        ASSERT_TRUE(box.ok()) << box.message();
        const auto stored = (*box)->getText("counter");
        // No counter yet, as after a kill before the first put, counts as 0.
        const unsigned long long value = stored ? std::stoull(*stored) : 0;
        // Losses are counted rather than asserted here, so the loop finishes and the summary shows
        // the total.
        if (value < lastReported)
            ++lost;
        // static7 is written once, only when it is missing, so this checks that compactions carry
        // old keys forward.
        EXPECT_EQ((*box)->getText("static7"), std::optional<std::string>("static7"))
            << "iteration " << i;
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "kill loop: " << kIterations << " kills, " << lost << " lost puts, "
              << lastReported << " puts completed, " << compactionFilesLeft
              << " kills left a compaction file, " << recoveredTails << " tails recovered, "
              << seconds << " s, seed " << seed << std::endl;
    EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace quillmar
