#include "capture/cycle_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "capture/files/cycle_file_io.h"
#include "imaging/image_decoder.h"
#include "imaging/img_compare.h"
#include "imaging/img_optimize.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_writer.h"
#include "imaging/test_images.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using Bytes = std::vector<std::uint8_t>;

CaptureFrame frame(int width, int height, int variant = 0) {
    return CaptureFrame{
        std::make_shared<const Bytes>(testing::screenLikeBgra(width, height, variant)), width,
        height};
}

class CycleProcessorTest : public ::testing::Test {
protected:
    CyclePaths paths() const { return {dir.path() / "original.png", dir.path() / "saved.png"}; }
    Bytes saved() const { return testing::readFile(dir.path() / "saved.png"); }
    Bytes original() const { return testing::readFile(dir.path() / "original.png"); }

    CycleOutcome run(const CaptureFrame& f, CycleSettings settings = {}) {
        Result<CycleOutcome> r = processor.process(f, settings, paths());
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
        return r.ok() ? *r : CycleOutcome{};
    }

    // What imageCompare gives for the saved.png before a cycle and that cycle's image.
    static double expected(const Bytes& before, const CycleOutcome& outcome) {
        Result<double> d = imageCompare(before, *outcome.processed);
        EXPECT_TRUE(d.ok());
        return d.ok() ? *d : -1;
    }

    testing::TempDir dir;
    CycleProcessor processor;
};

void expectSameBits(double a, double b) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << a << " " << b;
}

TEST_F(CycleProcessorTest, firstNarrowCaptureSavesThePngItselfWithoutComparing) {
    const CaptureFrame f = frame(1366, 768);
    const CycleOutcome o = run(f);
    EXPECT_FALSE(o.compared);
    EXPECT_FALSE(o.idle);
    EXPECT_FALSE(o.processedIsJpeg);
    EXPECT_EQ(1366, o.processedWidth);
    EXPECT_EQ(768, o.processedHeight);
    const Bytes png = original();
    EXPECT_TRUE(png == saved());
    EXPECT_TRUE(png == *o.processed);
    Bytes px;
    ASSERT_TRUE(decodePng(png, px).ok());
    EXPECT_TRUE(px == *f.bgra);
    EXPECT_EQ((std::vector<std::string>{"original.png", "saved.png"}), dir.names());
}

TEST_F(CycleProcessorTest, wideCaptureIsScaledToJpegAndTheOriginalKeptAsPng) {
    const CycleOutcome o = run(frame(1367, 768));
    EXPECT_TRUE(o.processedIsJpeg);
    EXPECT_EQ(1366, o.processedWidth);
    EXPECT_EQ(767, o.processedHeight);
    const Bytes jpeg = saved();
    EXPECT_TRUE(jpeg == *o.processed);
    Bytes px;
    EXPECT_EQ((ImageSize{1366, 767}), *decodeJpeg(jpeg, px));
    EXPECT_EQ((ImageSize{1367, 768}), *decodePng(original(), px));
}

// The pixels a cycle hands on for showing are its image as a decoder gives it (the capture itself
// when it kept its size), and the memory of saved.png survives releasing the idle buffers.
TEST_F(CycleProcessorTest, thePixelsOnShowAreTheDecodedImageAndOutliveReleasedBuffers) {
    const CaptureFrame narrow = frame(1366, 768, 0);
    const CycleOutcome kept = run(narrow);
    EXPECT_EQ(kept.pixels.bgra, narrow.bgra) << "shared, not copied";

    const CaptureFrame wide = frame(1920, 1080, 0);
    const CycleOutcome first = run(wide);
    Bytes px;
    ASSERT_TRUE(decodePng(original(), px).ok());
    EXPECT_TRUE(px == *wide.bgra) << "original.png, written as it was encoded, holds the capture";
    ASSERT_TRUE(decodeJpeg(saved(), px).ok());
    ASSERT_NE(first.pixels.bgra, nullptr);
    EXPECT_EQ(first.pixels.width, 1366);
    EXPECT_EQ(first.pixels.height, 768);
    EXPECT_TRUE(*first.pixels.bgra == px);

    processor.releaseIdleBuffers();
    const int hits = processor.cacheHits();
    const Bytes before = saved();
    const CycleOutcome second = run(frame(1920, 1080, 1));
    EXPECT_EQ(hits + 1, processor.cacheHits()) << "the previous pixels were kept";
    expectSameBits(expected(before, second), second.difference);
    ASSERT_TRUE(decodeJpeg(saved(), px).ok());
    EXPECT_TRUE(*second.pixels.bgra == px);
}

TEST_F(CycleProcessorTest, unchangedScreenIsIdleAndChangesAreMeasured) {
    run(frame(1366, 768, 0));
    const CycleOutcome same = run(frame(1366, 768, 0));
    EXPECT_TRUE(same.compared);
    EXPECT_EQ(0.0, same.difference);
    EXPECT_TRUE(same.idle);
    const Bytes before = saved();
    const CycleOutcome changed = run(frame(1366, 768, 5), {true, 0.001});
    EXPECT_TRUE(changed.compared);
    expectSameBits(expected(before, changed), changed.difference);
    EXPECT_GT(changed.difference, 0.001);
    EXPECT_FALSE(changed.idle);
}

TEST_F(CycleProcessorTest, detectionOffNeverComparesButStillReplacesSaved) {
    run(frame(1366, 768, 0));
    const CycleOutcome o = run(frame(1366, 768, 3), {false, 100.0});
    EXPECT_FALSE(o.compared);
    EXPECT_FALSE(o.idle);
    EXPECT_TRUE(saved() == *o.processed);
}

TEST_F(CycleProcessorTest, nanThresholdIsNeverIdle) {
    run(frame(64, 48));
    const CycleOutcome o = run(frame(64, 48), {true, std::numeric_limits<double>::quiet_NaN()});
    EXPECT_TRUE(o.compared);
    EXPECT_EQ(0.0, o.difference);
    EXPECT_FALSE(o.idle);
}

TEST_F(CycleProcessorTest, displayChangesCompareBySize) {
    run(frame(1366, 768, 0));
    const CycleOutcome taller = run(frame(1920, 1200, 0), {true, 100.0});
    EXPECT_EQ(99.0, taller.difference) << "1366x768 against 1366x854";
    EXPECT_TRUE(taller.idle) << "99 is an ordinary value for the threshold";

    run(frame(1366, 768, 0));
    const Bytes before = saved();
    const CycleOutcome sameSize = run(frame(1920, 1080, 0));
    EXPECT_TRUE(sameSize.compared);
    EXPECT_NE(99.0, sameSize.difference);
    expectSameBits(expected(before, sameSize), sameSize.difference);
}

TEST_F(CycleProcessorTest, usesRememberedPixelsOnlyWhileSavedIsStillOurs) {
    for (const int width : {1366, 1920}) {
        SCOPED_TRACE(width);
        const int height = width == 1366 ? 768 : 1080;
        run(frame(width, height, 0));
        const int hits = processor.cacheHits();
        Bytes before = saved();
        const CycleOutcome ours = run(frame(width, height, 1));
        EXPECT_EQ(hits + 1, processor.cacheHits());
        expectSameBits(expected(before, ours), ours.difference);

        // Same kind and size, different pixels, the same length too: another program's file,
        // put in place by a rename as image tools do.
        const Bytes otherPixels = testing::screenLikeBgra(1366, 768, 9);
        Bytes other;
        ASSERT_TRUE((width == 1366 ? pngFromBuffer(otherPixels, 1366, 768, other)
                                   : encodeJpeg(packedView(otherPixels, 1366, 768), other))
                        .ok());
        testing::writeFile(dir.path() / "other.png", other);
        std::filesystem::rename(dir.path() / "other.png", dir.path() / "saved.png");
        const CycleOutcome replaced = run(frame(width, height, 1));
        EXPECT_EQ(hits + 1, processor.cacheHits()) << "a replaced file must be decoded";
        expectSameBits(expected(other, replaced), replaced.difference);
        EXPECT_NE(0.0, replaced.difference);
    }
}

TEST_F(CycleProcessorTest, damagedSavedFileGives99AndIsReplaced) {
    run(frame(64, 48, 0));
    Bytes damaged = saved();
    damaged.resize(damaged.size() / 2);
    testing::writeFile(dir.path() / "saved.png", damaged);
    // Twice: a damaged file must not stop the cycles that follow either.
    for (int variant : {1, 2}) {
        Result<CycleOutcome> r = processor.process(frame(64, 48, variant), {}, paths());
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_TRUE(r->compared);
        EXPECT_EQ(99.0, r->difference);
        EXPECT_FALSE(r->idle);
        EXPECT_TRUE(saved() == *r->processed) << "saved.png holds this cycle's image";
        Bytes px;
        EXPECT_TRUE(decodePng(saved(), px).ok());
        testing::writeFile(dir.path() / "saved.png", damaged);
    }
    EXPECT_EQ((std::vector<std::string>{"original.png", "saved.png"}), dir.names());
}

TEST_F(CycleProcessorTest, unrecognisedSavedFileGives99) {
    testing::writeFile(dir.path() / "saved.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'});
    const CycleOutcome o = run(frame(64, 48));
    EXPECT_TRUE(o.compared);
    EXPECT_EQ(99.0, o.difference);
}

TEST_F(CycleProcessorTest, badFramesAndMissingFoldersAreErrorsThatWriteNothing) {
    const CaptureFrame shortFrame{std::make_shared<const Bytes>(64 * 48 * 4 - 1), 64, 48};
    EXPECT_FALSE(processor.process(shortFrame, {}, paths()).ok());
    EXPECT_FALSE(processor.process(CaptureFrame{}, {}, paths()).ok());
    const std::filesystem::path missing = dir.path() / "missing";
    EXPECT_FALSE(
        processor.process(frame(64, 48), {}, {missing / "original.png", missing / "saved.png"})
            .ok());
    EXPECT_FALSE(processor.process(frame(64, 48), {}, {}).ok());
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(CycleProcessorTest, overlappingCyclesLeaveWholeFilesAndNoTemporaries) {
    std::vector<CaptureFrame> frames;
    for (int v = 0; v < 4; ++v) {
        frames.push_back(frame(v % 2 == 0 ? 1366 : 1600, 768, v));
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                if (!processor.process(frames[static_cast<std::size_t>((t + i) % 4)], {}, paths())
                         .ok()) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ((std::vector<std::string>{"original.png", "saved.png"}), dir.names());
    // saved.png is one writer's whole file: a 1366 capture's PNG, or a 1600 one's JPEG scaled
    // to 1366 wide, never one writer's header over the other's data.
    Bytes px;
    const Bytes savedBytes = saved();
    Result<std::optional<ImageSize>> last = decodeImage(savedBytes, px);
    ASSERT_TRUE(last.ok());
    ASSERT_TRUE(last->has_value());
    const ImageSize written = detectImageFormat(savedBytes) == ImageFormat::Png
                                  ? ImageSize{1366, 768}
                                  : ImageSize{1366, scaledHeight(1600, 768)};
    EXPECT_EQ(written, **last);
    // original.png holds one of the captures exactly.
    ASSERT_TRUE(decodePng(original(), px).ok());
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [&](const CaptureFrame& f) { return *f.bgra == px; }));
}

// A reader polling the path while it is replaced again and again always finds a whole file, the
// old one or the new one; one who opened the old file keeps reading the old bytes.
TEST_F(CycleProcessorTest, replacingNeverLeavesThePathMissingOrTorn) {
    const std::filesystem::path path = dir.path() / "saved.png";
    const Bytes versions[2] = {Bytes(300'000, 1), Bytes(200'000, 2)};
    ASSERT_TRUE(replaceFile(path, versions[0]).ok());
    std::ifstream held(path, std::ios::binary);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        Bytes bytes;
        while (!done) {
            if (!readWholeFile(path, bytes).ok() ||
                (bytes != versions[0] && bytes != versions[1])) {
                ++bad;
            }
        }
    });
    for (int i = 1; i <= 300; ++i) {
        ASSERT_TRUE(replaceFile(path, versions[i % 2]).ok());
    }
    done = true;
    reader.join();
    EXPECT_EQ(0, bad.load());
    EXPECT_EQ(versions[0], testing::readFile(path));
    const Bytes old{std::istreambuf_iterator<char>(held), {}};
    EXPECT_EQ(versions[0], old);
    EXPECT_EQ((std::vector<std::string>{"saved.png"}), dir.names());
}

TEST_F(CycleProcessorTest, staleTemporariesOfACrashedCycleAreRemovedAndNothingElse) {
    const std::vector<std::string> stale = {"original.png.1234567890-1.tmp", "saved.png.42-17.tmp"};
    const std::vector<std::string> kept = {
        "saved.png",          "original.png",        "db.box",
        "saved.png.tmp",      "saved.png.12-x.tmp",  "saved.png.12-3.tmp.keep",
        "notes.png.12-3.tmp", "original.png.-3.tmp", "saved.png.12-.tmp"};
    for (const auto& name : stale) {
        testing::writeFile(dir.path() / name, {1, 2, 3});
    }
    for (const auto& name : kept) {
        testing::writeFile(dir.path() / name, {1});
    }
    std::filesystem::create_directory(dir.path() / "saved.png.7-7.tmp");  // not a file: kept

    EXPECT_EQ(removeStaleTemporaries(dir.path()), 2);
    std::vector<std::string> expected = kept;
    expected.push_back("saved.png.7-7.tmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.names(), expected);
    EXPECT_EQ(removeStaleTemporaries(dir.path() / "missing"), 0);
}

TEST_F(CycleProcessorTest, theTemporariesOfARealCycleMatchTheCleanUp) {
    const Result<std::filesystem::path> temporary =
        writeTemporary(dir.path() / "saved.png", Bytes{1, 2});
    ASSERT_TRUE(temporary.ok());
    EXPECT_EQ(removeStaleTemporaries(dir.path()), 1);
    EXPECT_TRUE(dir.names().empty());
}

#ifndef _WIN32
// Under the umask most sessions start with, the captures and the temporaries they are written
// through are still private to the user.
TEST_F(CycleProcessorTest, capturesAndTheirTemporariesArePrivateToTheUser) {
    const mode_t previousUmask = ::umask(022);
    run(frame(64, 48));
    const Result<std::filesystem::path> temporary =
        writeTemporary(dir.path() / "saved.png", Bytes{1, 2});
    ::umask(previousUmask);
    ASSERT_TRUE(temporary.ok()) << temporary.message();
    for (const std::filesystem::path& path :
         {dir.path() / "original.png", dir.path() / "saved.png", *temporary}) {
        EXPECT_EQ(static_cast<int>(std::filesystem::status(path).permissions() &
                                   std::filesystem::perms::mask),
                  0600)
            << path;
    }
}

// saved.png is read only when it is a regular file no larger than any a cycle writes. A link
// (which may lead anywhere, /dev/zero included), a FIFO (whose reading would block the worker for
// ever), a directory or a larger file counts as an image of unknown format, and this cycle's
// image takes the path; what a link pointed to is left alone.
TEST_F(CycleProcessorTest, savedPathHoldingNoRegularFileOfACaptureGives99AndIsReplaced) {
    namespace fs = std::filesystem;
    const fs::path savedPath = dir.path() / "saved.png";
    const fs::path elsewhere = dir.path() / "elsewhere.png";
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"link to the same image",
         [&] {
             fs::rename(savedPath, elsewhere);
             fs::create_symlink(elsewhere, savedPath);
         }},
        {"dangling link",
         [&] {
             fs::remove(savedPath);
             fs::create_symlink(dir.path() / "missing.png", savedPath);
         }},
        {"directory",
         [&] {
             fs::remove(savedPath);
             fs::create_directory(savedPath);
         }},
        // Sparse: the image, then zeros up to the size.
        {"one byte larger than any capture",
         [&] { fs::resize_file(savedPath, largestSavedFileSize() + 1); }},
        {"a terabyte", [&] { fs::resize_file(savedPath, std::uintmax_t{1} << 40); }},
        {"FIFO without a writer",
         [&] {
             fs::remove(savedPath);
             ASSERT_EQ(::mkfifo(savedPath.c_str(), 0600), 0);
         }},
    };
    const CaptureFrame f = frame(64, 48);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(f);  // saved.png: this very image, as a regular file
        c.plant();
        const Result<CycleOutcome> r = processor.process(f, {}, paths());
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_TRUE(r->compared);
        EXPECT_EQ(99.0, r->difference);
        EXPECT_FALSE(r->idle);
        EXPECT_EQ(fs::symlink_status(savedPath).type(), fs::file_type::regular);
        EXPECT_TRUE(saved() == *r->processed) << "saved.png holds this cycle's image";
    }
    EXPECT_TRUE(testing::readFile(elsewhere) == saved());
    EXPECT_EQ((std::vector<std::string>{"elsewhere.png", "original.png", "saved.png"}),
              dir.names());
}
#endif

}  // namespace
}  // namespace quillmar
