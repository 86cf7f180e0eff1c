// Runs the real quillmar-cycle binary, also as the "other process" that replaces saved.png.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

#include "capture/cycle_processor.h"
#include "imaging/img_compare.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_writer.h"
#include "support/temp_dir.h"
#include "test_images.h"

namespace quillmar {
namespace {

struct ToolRun {
    int exitCode = -1;
    std::string out;
};

ToolRun runTool(const std::string& arguments) {
    std::string command = QUILLMAR_CYCLE_BINARY;
    command.append(" ").append(arguments).append(" 2>&1");
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        run.out += buffer;
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

TEST(QuillmarCycleTool, printsOneJsonObjectPerCycle) {
    testing::TempDir dir;
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(pngFromBuffer(testing::screenLikeBgra(1920, 1080, 0), 1920, 1080, png).ok());
    testing::writeFile(dir.path() / "capture.png", png);
    const std::string args = "--dir " + quoted(dir.path()) + " --capture " +
                             quoted(dir.path() / "capture.png") + " --threshold 0.5";
    const ToolRun first = runTool(args);
    ASSERT_EQ(0, first.exitCode) << first.out;
    EXPECT_EQ(0u, first.out.find("{\"width\":1920,\"height\":1080,\"processedWidth\":1366,"
                                 "\"processedHeight\":768,\"processedFormat\":\"jpeg\","
                                 "\"compared\":false,\"difference\":0,\"idle\":false,\"ms\":{"))
        << first.out;
    EXPECT_EQ('\n', first.out.back());
    EXPECT_EQ(1, std::count(first.out.begin(), first.out.end(), '\n'));

    const ToolRun second = runTool(args);
    ASSERT_EQ(0, second.exitCode) << second.out;
    EXPECT_NE(std::string::npos,
              second.out.find("\"compared\":true,\"difference\":0,\"idle\":true"))
        << second.out;
}

TEST(QuillmarCycleTool, differenceHasAllSignificantDigits) {
    testing::TempDir dir;
    std::vector<std::uint8_t> a = testing::filledBgra(30, 20, 0, 0, 0, 255);
    std::vector<std::uint8_t> b = a;
    b[0] = 1;  // one pixel, one level: 100 / 600 / 765
    testing::writeFile(dir.path() / "a.raw", a);
    testing::writeFile(dir.path() / "b.raw", b);
    ASSERT_EQ(
        0, runTool("--dir " + quoted(dir.path()) + " --raw 30x20 " + quoted(dir.path() / "a.raw"))
               .exitCode);
    const ToolRun r =
        runTool("--dir " + quoted(dir.path()) + " --raw 30x20 " + quoted(dir.path() / "b.raw"));
    ASSERT_EQ(0, r.exitCode) << r.out;
    char expected[64];
    std::snprintf(expected, sizeof expected, "\"difference\":%.17g,", (1 / 765.0) * (100.0 / 600));
    EXPECT_NE(std::string::npos, r.out.find(expected)) << r.out << " lacks " << expected;
}

TEST(QuillmarCycleTool, usageAndFailuresHaveTheirExitCodes) {
    testing::TempDir dir;
    EXPECT_EQ(2, runTool("").exitCode);
    EXPECT_EQ(2, runTool("--dir " + quoted(dir.path())).exitCode);
    EXPECT_EQ(2, runTool("--dir x --raw 0x3 y").exitCode);
    EXPECT_EQ(2, runTool("--dir x --capture y --threshold abc").exitCode);
    testing::writeFile(dir.path() / "short.raw", std::vector<std::uint8_t>(10));
    const ToolRun shortRaw =
        runTool("--dir " + quoted(dir.path()) + " --raw 4x4 " + quoted(dir.path() / "short.raw"));
    EXPECT_EQ(3, shortRaw.exitCode);
    EXPECT_NE(std::string::npos, shortRaw.out.find("fewer than")) << shortRaw.out;
    EXPECT_EQ(3, runTool("--dir " + quoted(dir.path() / "missing") + " --raw 2x1 " +
                         quoted(dir.path() / "short.raw"))
                     .exitCode);
}

// The in-process cycle remembers what it wrote; another process replacing saved.png (through
// rename, as the tool does) must make it decode the file instead.
TEST(QuillmarCycleTool, anotherProcessReplacingSavedIsNoticed) {
    testing::TempDir dir;
    CycleProcessor processor;
    const CyclePaths paths{dir.path() / "original.png", dir.path() / "saved.png"};
    const auto frame = [](int variant) {
        return CaptureFrame{std::make_shared<const std::vector<std::uint8_t>>(
                                testing::screenLikeBgra(320, 200, variant)),
                            320, 200};
    };
    ASSERT_TRUE(processor.process(frame(0), {}, paths).ok());
    testing::writeFile(dir.path() / "other.raw", testing::screenLikeBgra(320, 200, 7));
    ASSERT_EQ(0, runTool("--dir " + quoted(dir.path()) + " --no-idle-detection --raw 320x200 " +
                         quoted(dir.path() / "other.raw"))
                     .exitCode);
    const std::vector<std::uint8_t> replaced = testing::readFile(paths.saved);
    Result<CycleOutcome> o = processor.process(frame(0), {}, paths);
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(0, processor.cacheHits());
    Result<double> expected = imageCompare(replaced, *o->processed);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*expected), std::bit_cast<std::uint64_t>(o->difference));
    EXPECT_GT(o->difference, 0.0);
}

}  // namespace
}  // namespace quillmar
