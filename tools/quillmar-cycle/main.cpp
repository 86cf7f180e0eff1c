// quillmar-cycle: runs one capture cycle's processing on a file standing for the captured screen
// and prints the outcome as one JSON object.

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/cycle_processor.h"
#include "capture/files/cycle_file_io.h"
#include "imaging/image_decoder.h"

namespace {

using quillmar::CaptureFrame;

// Success is 0; these codes mark bad arguments and failed loading or processing.
constexpr int kExitUsage = 2;
constexpr int kExitError = 3;

// Exactly one of capture and raw is set after parsing, and rawWidth and rawHeight apply only to
// raw.
struct Options {
    std::string dir;
    std::string capture;
    std::string raw;
    int rawWidth = 0;
    int rawHeight = 0;
    quillmar::CycleSettings settings;
};

void printUsage() {
    std::fputs(
        "usage: quillmar-cycle --dir DIR (--capture FILE | --raw WxH FILE) [--threshold T]\n"
        "                      [--no-idle-detection]\n"
        "  FILE for --capture is a PNG or JPEG; for --raw, B,G,R,A bytes, rows top to bottom.\n",
        stderr);
}

// "1280x800" gives 1280 and 800. "1280x" fails because there are no digits, "12x8y" fails because
// h.ptr stops before the end, and a zero or negative side fails the final checks.
bool parseSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return false;
    }
    const auto w = std::from_chars(text.data(), text.data() + x, width);
    const auto h = std::from_chars(text.data() + x + 1, text.data() + text.size(), height);
    return w.ec == std::errc() && w.ptr == text.data() + x && h.ec == std::errc() &&
           h.ptr == text.data() + text.size() && width > 0 && height > 0;
}

bool parseThreshold(const std::string& text, double& value) {
    try {
        std::size_t used = 0;
        // stod throws on text without a number or out of range. The used == size check rejects
        // trailing text such as "0.5x".
        value = std::stod(text, &used);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<Options> parseArguments(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A flag whose value is missing fails its match and falls to the final else, which rejects
        // the whole command line.
        const bool hasValue = i + 1 < argc;
        if (arg == "--dir" && hasValue) {
            o.dir = argv[++i];
        } else if (arg == "--capture" && hasValue) {
            o.capture = argv[++i];
        } else if (arg == "--raw" && i + 2 < argc) {
            // --raw takes two values, the size and then the file, so it needs i + 2 < argc.
            if (!parseSize(argv[++i], o.rawWidth, o.rawHeight)) {
                return std::nullopt;
            }
            o.raw = argv[++i];
        } else if (arg == "--threshold" && hasValue) {
            if (!parseThreshold(argv[++i], o.settings.idleThreshold)) {
                return std::nullopt;
            }
        } else if (arg == "--no-idle-detection") {
            o.settings.idleDetection = false;
        } else {
            return std::nullopt;
        }
    }
    // The equality is true when both or neither of capture and raw were given, and both cases are
    // rejected.
    if (o.dir.empty() || o.capture.empty() == o.raw.empty()) {
        return std::nullopt;
    }
    return o;
}

quillmar::Result<CaptureFrame> loadCapture(const Options& o) {
    std::vector<std::uint8_t> file;
    // Reads whichever file was named; raw bytes go straight into the frame without decoding.
    if (quillmar::Status read = quillmar::readWholeFile(o.raw.empty() ? o.capture : o.raw, file);
        !read) {
        return read.error();
    }
    if (!o.raw.empty()) {
        return CaptureFrame{std::make_shared<const std::vector<std::uint8_t>>(std::move(file)),
                            o.rawWidth, o.rawHeight};
    }
    auto pixels = std::make_shared<std::vector<std::uint8_t>>();
    quillmar::Result<std::optional<quillmar::ImageSize>> size =
        quillmar::decodeImage(file, *pixels);
    if (!size) {
        return size.error();
    }
    // An empty optional means the bytes were neither PNG nor JPEG, unlike an error while decoding
    // one.
    if (!size->has_value()) {
        return quillmar::makeError(o.capture + " is neither PNG nor JPEG");
    }
    return CaptureFrame{std::move(pixels), (*size)->width, (*size)->height};
}

void printOutcome(const CaptureFrame& frame, const quillmar::CycleOutcome& r) {
    // %.17g prints enough digits for the difference to read back as the same double.
    std::printf(
        "{\"width\":%d,\"height\":%d,\"processedWidth\":%d,\"processedHeight\":%d,"
        "\"processedFormat\":\"%s\",\"compared\":%s,\"difference\":%.17g,\"idle\":%s,"
        "\"ms\":{\"encode\":%.3f,\"writeOriginal\":%.3f,\"scale\":%.3f,\"compare\":%.3f,"
        "\"writeSaved\":%.3f,\"total\":%.3f}}\n",
        frame.width, frame.height, r.processedWidth, r.processedHeight,
        r.processedIsJpeg ? "jpeg" : "png", r.compared ? "true" : "false", r.difference,
        r.idle ? "true" : "false", r.ms.encode, r.ms.writeOriginal, r.ms.scale, r.ms.compare,
        r.ms.writeSaved, r.ms.total);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseArguments(argc, argv);
    if (!options) {
        printUsage();
        return kExitUsage;
    }
    quillmar::Result<CaptureFrame> frame = loadCapture(*options);
    if (!frame) {
        std::fprintf(stderr, "quillmar-cycle: %s\n", frame.message().c_str());
        return kExitError;
    }
    const std::filesystem::path dir = options->dir;
    quillmar::CycleProcessor processor;
    quillmar::Result<quillmar::CycleOutcome> outcome =
        processor.process(*frame, options->settings, {dir / "original.png", dir / "saved.png"});
    if (!outcome) {
        std::fprintf(stderr, "quillmar-cycle: %s\n", outcome.message().c_str());
        return kExitError;
    }
    printOutcome(*frame, *outcome);
    return 0;
}
