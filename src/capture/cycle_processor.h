#pragma once
// The pixel and file work of one capture cycle: PNG encoding, original.png, scaling to JPEG, the
// idle comparison against saved.png, and saved.png. Pure C++; the controller runs it in a worker.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "capture/files/cycle_file_io.h"
#include "common/capture_frame.h"
#include "common/result.h"

namespace quillmar {

struct CycleSettings {
    bool idleDetection = true;
    double idleThreshold = 1.0;
};

struct CyclePaths {
    std::filesystem::path original;
    std::filesystem::path saved;
    // signOutCount() when the cycle started: after a later sign-out it writes neither file.
    std::uint64_t signOutsAtStart = signOutCount();
};

struct CycleTimings {  // milliseconds
    double encode = 0, writeOriginal = 0, scale = 0, compare = 0, writeSaved = 0, total = 0;
};

struct CycleOutcome {
    // The bytes written to saved.png (PNG, or JPEG when scaled), in a buffer of their own size.
    std::shared_ptr<const std::vector<std::uint8_t>> processed;
    int processedWidth = 0, processedHeight = 0;
    bool processedIsJpeg = false;
    // The processed image's pixels, for showing it without decoding it again: the capture itself
    // when it kept its size; the JPEG as the comparison decoded it; or, when no comparison ran,
    // the scaled pixels the JPEG was encoded from. Shared with the processor, never copied.
    CaptureFrame pixels;
    bool compared = false;  // a comparison ran
    double difference = 0;  // valid when compared
    bool idle = false;      // compared && difference <= threshold (NaN on either side: not idle)
    CycleTimings ms;
};

// The largest file a cycle writes as saved.png: the PNG of a capture at the widest size that is
// kept unscaled, with as many rows as the decoder accepts (about 537 MB). The comparison reads
// nothing larger from that path: such a file counts as an image of unknown format.
std::uint64_t largestSavedFileSize();

class CycleProcessor {
public:
    CycleProcessor();
    ~CycleProcessor();
    CycleProcessor(const CycleProcessor&) = delete;
    CycleProcessor& operator=(const CycleProcessor&) = delete;

    // Runs one cycle's processing: PNG encode, write original.png, scale+JPEG when wider than
    // 1366, idle comparison against what is at paths.saved when idleDetection is on and anything
    // is there (only a regular file of at most largestSavedFileSize() bytes is read; anything else
    // compares as unknown, 99), write saved.png over it. Blocking; call from a worker thread. Safe
    // to call from several threads at once (overlapping cycles). A failed step ends the cycle with
    // its error; the files keep what the earlier steps wrote.
    Result<CycleOutcome> process(const CaptureFrame& frame, const CycleSettings& settings,
                                 const CyclePaths& paths);

    // How many comparisons took the previous image's pixels from memory instead of decoding
    // saved.png (for tests and benchmarks).
    int cacheHits() const;

    // Frees the working buffers no cycle holds, keeping the previous image's pixels for the next
    // comparison. For a caller that runs a cycle every few seconds: the next cycle then maps its
    // memory afresh, which costs a little time and keeps the memory between cycles low.
    void releaseIdleBuffers();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillmar
