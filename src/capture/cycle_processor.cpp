#include "capture/cycle_processor.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "capture/cycle_buffer_pool.h"
#include "capture/files/cycle_file_identity.h"
#include "capture/files/cycle_file_io.h"
#include "common/cpu_meter.h"
#include "imaging/image_decoder.h"
#include "imaging/img_compare.h"
#include "imaging/img_optimize.h"
#include "imaging/pixel_buffer.h"
#include "imaging/png_writer.h"

namespace quillmar {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Processor time of each step, for profiles of the running client.
struct StepMeters {
    CpuMeter& encode = cpuMeter("png encode");
    CpuMeter& writeOriginal = cpuMeter("write original.png");
    CpuMeter& scale = cpuMeter("scale + JPEG");
    CpuMeter& compare = cpuMeter("compare");
    CpuMeter& writeSaved = cpuMeter("write saved.png");
    CpuMeter& decode = cpuMeter("decode without a comparison");
};

StepMeters& stepMeters() {
    static StepMeters meters;
    return meters;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Decoded pixels, tightly packed B,G,R,A; `bytes` is null when not decoded yet.
struct Pixels {
    Bytes bytes;
    ImageSize size;
    BgraView view() const { return packedView(*bytes, size.width, size.height); }
};

// The processed image of a cycle: what goes to saved.png, and its pixels as a decoder sees them
// (the capture itself for a PNG, which is lossless; decoded on demand for a JPEG).
struct Processed {
    Bytes bytes;
    ImageSize size;
    bool jpeg = false;
    Pixels pixels;
};

// What this process last wrote to a saved.png. Its pixels are trusted only while the file is
// still the one written (the same identity), so a cycle neither reads nor decodes saved.png.
struct Remembered {
    std::filesystem::path path;
    Bytes bytes;
    Pixels pixels;
    std::optional<FileIdentity> identity;
};

Status checkFrame(const CaptureFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) {
        return makeError("capture: no pixels (" + std::to_string(frame.width) + "x" +
                         std::to_string(frame.height) + ")");
    }
    const std::size_t have = frame.bgra ? frame.bgra->size() : 0;
    if (have < bgraByteCount(frame.width, frame.height)) {
        return makeError("capture: " + std::to_string(have) + " bytes, fewer than " +
                         std::to_string(frame.width) + "x" + std::to_string(frame.height) + "x4");
    }
    return Ok{};
}

// Encodes the capture as PNG straight into original.png. The encoder's own time counts as the
// encoding and everything else (the writes, the file's creation and its rename) as the write, as
// when the two run one after the other.
Status streamOriginal(const CaptureFrame& frame, const CyclePaths& paths, CycleTimings& ms,
                      StepMeters& meters) {
    const Clock::time_point start = Clock::now();
    const std::int64_t cpuStart = threadCpuNanoseconds();
    Clock::duration encoding{};
    std::int64_t encodingCpu = 0;
    const BgraView pixels = packedView(*frame.bgra, frame.width, frame.height);
    const Status written = replaceFileWith(
        paths.original,
        [&](const detail::ByteWriter& write) {
            Clock::time_point from = Clock::now();
            std::int64_t cpuFrom = threadCpuNanoseconds();
            const auto encoded = [&] {
                encoding += Clock::now() - from;
                encodingCpu += threadCpuNanoseconds() - cpuFrom;
            };
            Status s = encodePngTo(pixels, [&](std::span<const std::uint8_t> piece) {
                encoded();
                Status put = write(piece);
                from = Clock::now();
                cpuFrom = threadCpuNanoseconds();
                return put;
            });
            encoded();
            return s;
        },
        paths.signOutsAtStart);
    ms.encode = std::chrono::duration<double, std::milli>(encoding).count();
    ms.writeOriginal = msSince(start) - ms.encode;
    meters.encode.nanoseconds += encodingCpu;
    meters.encode.runs += 1;
    meters.writeOriginal.nanoseconds += threadCpuNanoseconds() - cpuStart - encodingCpu;
    meters.writeOriginal.runs += 1;
    return written;
}

}  // namespace

struct CycleProcessor::State {
    CycleBufferPool pool;
    std::mutex mutex;  // guards `last`; rename and remember happen together under it
    Remembered last;
    std::atomic<int> hits{0};

    Result<std::optional<Pixels>> decode(std::span<const std::uint8_t> data, std::size_t sizeHint) {
        CycleBufferPool::Buffer buffer = pool.acquire(sizeHint);
        Result<std::optional<ImageSize>> size = decodeImage(data, *buffer);
        if (!size) {
            return size.error();
        }
        if (!size->has_value()) {
            return std::optional<Pixels>();
        }
        return std::optional<Pixels>(Pixels{std::move(buffer), **size});
    }

    std::optional<Pixels> rememberedPixels(const std::filesystem::path& path,
                                           std::size_t sizeHint) {
        Remembered copy;
        {
            std::lock_guard lock(mutex);
            copy = last;
        }
        if (copy.path != path || !copy.bytes || !copy.identity ||
            fileIdentity(path) != copy.identity) {
            return std::nullopt;
        }
        ++hits;
        if (copy.pixels.bytes) {
            return copy.pixels;
        }
        Result<std::optional<Pixels>> decoded = decode(*copy.bytes, sizeHint);
        return decoded ? *decoded : std::nullopt;
    }

    // Pixels of the file at `path` as it is now; nullopt when it holds no image. The sizes of
    // the current image serve as hints: the previous one usually matches them.
    Result<std::optional<Pixels>> previousPixels(const std::filesystem::path& path,
                                                 const Processed& current) {
        const std::size_t pixelBytes = bgraByteCount(current.size.width, current.size.height);
        if (std::optional<Pixels> cached = rememberedPixels(path, pixelBytes)) {
            return cached;
        }
        CycleBufferPool::Buffer onDisk = pool.acquire(current.bytes->size());
        const Result<bool> read = readPreviousImage(path, *onDisk, largestSavedFileSize());
        if (!read) {
            return read.error();
        }
        // Something other than a file this client could have written, and a damaged previous
        // image, compare like an image of unknown format (99, not idle), so the cycle goes on and
        // replaces it instead of failing at every later cycle.
        if (!*read) {
            return std::optional<Pixels>();
        }
        Result<std::optional<Pixels>> decoded = decode(*onDisk, pixelBytes);
        if (!decoded) {
            return std::optional<Pixels>();
        }
        return decoded;
    }

    Result<double> compare(const std::filesystem::path& savedPath, Processed& current) {
        Result<std::optional<Pixels>> previous = previousPixels(savedPath, current);
        if (!previous) {
            return previous.error();
        }
        if (Status decoded = decodeProcessed(current); !decoded) {
            return decoded.error();
        }
        if (!previous->has_value()) {
            return kIncomparable;
        }
        return compareDecoded((*previous)->view(), current.pixels.view());
    }

    Result<Processed> scaleAndCompress(const CaptureFrame& frame) {
        const int height = scaledHeight(frame.width, frame.height);
        // A JPEG of a screen is a tenth of its pixels or less; the vector grows if not. What
        // outlives the cycle (the newest image, the memory of saved.png) holds only the bytes.
        std::vector<std::uint8_t> jpeg;
        jpeg.reserve(bgraByteCount(kScaledWidth, height) / 8);
        const BgraView capture = packedView(*frame.bgra, frame.width, frame.height);
        if (Status s = imageResizeAndCompress(capture, height, jpeg); !s) {
            return s.error();
        }
        auto exact = std::make_shared<const std::vector<std::uint8_t>>(jpeg.begin(), jpeg.end());
        return Processed{std::move(exact), {kScaledWidth, height}, true, {}};
    }

    // The processed image's pixels as a decoder gives them, decoding a JPEG the comparison has not
    // decoded already.
    Status decodeProcessed(Processed& processed) {
        if (processed.pixels.bytes) {
            return Ok{};
        }
        Result<std::optional<Pixels>> decoded =
            decode(*processed.bytes, bgraByteCount(processed.size.width, processed.size.height));
        if (!decoded || !decoded->has_value()) {
            return decoded ? makeError("the processed image does not decode") : decoded.error();
        }
        processed.pixels = **decoded;
        return Ok{};
    }

    // The rename and the memory of what was renamed change together, so `last` describes the
    // newest saved.png this process wrote.
    Status keepSaved(const std::filesystem::path& path, const Processed& processed,
                     std::uint64_t signOutsAtStart) {
        Result<std::filesystem::path> temporary = writeTemporary(path, *processed.bytes);
        if (!temporary) {
            return temporary.error();
        }
        std::lock_guard lock(mutex);
        if (Status renamed = commitTemporary(*temporary, path, signOutsAtStart); !renamed) {
            return renamed;
        }
        last = Remembered{path, processed.bytes, processed.pixels, fileIdentity(path)};
        return Ok{};
    }
};

std::uint64_t largestSavedFileSize() {
    constexpr int rows = static_cast<int>(kMaxDecodedPixels / kScaledWidth);
    return pngEncodedSize(kScaledWidth, rows);
}

CycleProcessor::CycleProcessor() : state_(std::make_unique<State>()) {}
CycleProcessor::~CycleProcessor() = default;

int CycleProcessor::cacheHits() const {
    return state_->hits;
}

void CycleProcessor::releaseIdleBuffers() {
    state_->pool.releaseIdle();
}

Result<CycleOutcome> CycleProcessor::process(const CaptureFrame& frame,
                                             const CycleSettings& settings,
                                             const CyclePaths& paths) {
    const Clock::time_point start = Clock::now();
    if (Status valid = checkFrame(frame); !valid) {
        return valid.error();
    }
    StepMeters& meters = stepMeters();
    CycleOutcome outcome;
    Clock::time_point step = Clock::now();
    std::optional<CpuScope> cpu;
    Processed processed{
        nullptr, {frame.width, frame.height}, false, {frame.bgra, {frame.width, frame.height}}};
    if (frame.width > kScaledWidth) {
        // The PNG serves only original.png: it goes to the file piece by piece as it is encoded,
        // never held whole (a third of a gigabyte's worth of 4K captures a day, in memory).
        if (Status s = streamOriginal(frame, paths, outcome.ms, meters); !s) {
            return s.error();
        }
    } else {
        // The PNG is also the processed image: saved.png, the upload and the view's.
        cpu.emplace(meters.encode);
        CycleBufferPool::Buffer png =
            state_->pool.acquire(pngEncodedSize(frame.width, frame.height));
        if (Status s = pngFromBuffer(*frame.bgra, frame.width, frame.height, *png); !s) {
            return s.error();
        }
        outcome.ms.encode = msSince(step);

        step = Clock::now();
        cpu.emplace(meters.writeOriginal);
        if (Status s = replaceFile(paths.original, *png, paths.signOutsAtStart); !s) {
            return s.error();
        }
        outcome.ms.writeOriginal = msSince(step);
        processed.bytes = std::move(png);
    }

    if (frame.width > kScaledWidth) {
        step = Clock::now();
        cpu.emplace(meters.scale);
        Result<Processed> scaled = state_->scaleAndCompress(frame);
        if (!scaled) {
            return scaled.error();
        }
        processed = std::move(*scaled);
        outcome.ms.scale = msSince(step);
    }

    // A link counts as something there, also one that leads nowhere: it is compared as unknown.
    std::error_code ec;
    if (settings.idleDetection &&
        std::filesystem::exists(std::filesystem::symlink_status(paths.saved, ec))) {
        step = Clock::now();
        cpu.emplace(meters.compare);
        Result<double> difference = state_->compare(paths.saved, processed);
        if (!difference) {
            return difference.error();
        }
        outcome.compared = true;
        outcome.difference = *difference;
        outcome.idle = outcome.difference <= settings.idleThreshold;
        outcome.ms.compare = msSince(step);
    }

    if (!processed.pixels.bytes) {
        // No comparison decoded the JPEG: the view and the next comparison take these pixels. An
        // image that does not decode leaves the view without one, which costs this cycle nothing.
        cpu.emplace(meters.decode);
        (void)state_->decodeProcessed(processed);
    }

    step = Clock::now();
    cpu.emplace(meters.writeSaved);
    if (Status s = state_->keepSaved(paths.saved, processed, paths.signOutsAtStart); !s) {
        return s.error();
    }
    outcome.ms.writeSaved = msSince(step);
    cpu.reset();

    outcome.pixels =
        CaptureFrame{processed.pixels.bytes, processed.size.width, processed.size.height};
    outcome.processed = processed.bytes;
    outcome.processedWidth = processed.size.width;
    outcome.processedHeight = processed.size.height;
    outcome.processedIsJpeg = processed.jpeg;
    outcome.ms.total = msSince(start);
    return outcome;
}

}  // namespace quillmar
