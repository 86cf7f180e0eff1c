// quillmar-bench: median milliseconds of each capture-cycle step and of whole cycles (no
// network), ours against the straightforward library pipeline, printed as a markdown table with
// the processor's model. Whole cycles are also timed at a cadence: a pause between cycles, as in
// the client, where memory and file system state have gone cold in between.
//   quillmar-bench [--iterations N] [--sizes WxH,WxH,...] [--dir FOLDER]
//                  [--pause SECONDS] [--paused-cycles N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture/cycle_processor.h"
#include "imaging/img_compare.h"
#include "imaging/img_optimize.h"
#include "imaging/png_writer.h"
#include "screen_like.h"
#include "straightforward.h"

namespace {

using quillmar::bench::screenLike;
using Clock = std::chrono::steady_clock;

struct Size {
    int width;
    int height;
};

struct Options {
    int iterations = 15;
    double pauseSeconds = 6;
    int pausedCycles = 5;
    std::vector<Size> sizes = {{1366, 768}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    std::filesystem::path dir;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double medianMs(int iterations, const std::function<void()>& body) {
    body();  // warm-up: first-touch pages and lazy initialisation are not what is measured
    std::vector<double> ms;
    for (int i = 0; i < iterations; ++i) {
        const Clock::time_point start = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(ms);
}

struct Row {
    std::string name;
    std::vector<std::string> cells;
};

std::string fmt(double v, const char* format = "%.2f") {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

struct Frames {
    std::vector<std::uint8_t> a;
    std::vector<std::uint8_t> b;
};

// Median of whole cycles with a pause before each. Every cycle gets a fresh copy of its frame,
// as a screen grab hands over new memory.
double pausedCycleMs(quillmar::CycleProcessor& processor, const quillmar::CyclePaths& paths,
                     const Frames& f, const Size s, const Options& o) {
    std::vector<double> totals;
    for (int i = 0; i < o.pausedCycles; ++i) {
        std::this_thread::sleep_for(std::chrono::duration<double>(o.pauseSeconds));
        const quillmar::CaptureFrame frame{
            std::make_shared<const std::vector<std::uint8_t>>(i % 2 ? f.b : f.a), s.width,
            s.height};
        auto outcome = processor.process(frame, {}, paths);
        if (outcome.ok()) {
            totals.push_back(outcome->ms.total);
        }
    }
    return median(totals);
}

// Figures for one capture size, in the order of the table's rows.
std::vector<std::string> measure(const Size s, const Options& o) {
    const Frames f{screenLike(s.width, s.height, 0), screenLike(s.width, s.height, 1)};
    std::vector<std::string> cells;
    std::vector<std::uint8_t> copy(f.a.size());
    cells.push_back(
        fmt(medianMs(o.iterations, [&] { std::memcpy(copy.data(), f.a.data(), f.a.size()); })));

    const double libpng =
        medianMs(o.iterations, [&] { quillmar::bench::libpngEncode(f.a, s.width, s.height); });
    std::vector<std::uint8_t> png;
    const auto ours = [&](quillmar::SimdLevel level) {
        return medianMs(o.iterations,
                        [&] { (void)quillmar::pngFromBuffer(f.a, s.width, s.height, png, level); });
    };
    const double best = ours(quillmar::bestSimdLevel());
    cells.push_back(fmt(libpng));
    cells.push_back(fmt(best));
    cells.push_back(fmt(ours(quillmar::SimdLevel::Scalar)));
    cells.push_back(fmt(libpng / best, "%.1fx"));

    const std::filesystem::path plainDir = o.dir / "plain";
    const std::filesystem::path oursDir = o.dir / "ours";
    std::filesystem::remove_all(plainDir);
    std::filesystem::remove_all(oursDir);
    std::filesystem::create_directories(plainDir);
    std::filesystem::create_directories(oursDir);
    int turn = 0;
    const double plain = medianMs(o.iterations, [&] {
        quillmar::bench::plainCycle(++turn % 2 ? f.a : f.b, s.width, s.height, plainDir);
    });

    quillmar::CycleProcessor processor;
    const quillmar::CyclePaths paths{oursDir / "original.png", oursDir / "saved.png"};
    const auto shared = [](const std::vector<std::uint8_t>& v) {
        return std::make_shared<const std::vector<std::uint8_t>>(v);
    };
    const quillmar::CaptureFrame frames[2] = {{shared(f.a), s.width, s.height},
                                              {shared(f.b), s.width, s.height}};
    std::vector<quillmar::CycleTimings> steps;
    (void)processor.process(frames[1], {}, paths);
    for (int i = 0; i < o.iterations; ++i) {
        auto outcome = processor.process(frames[i % 2], {}, paths);
        if (outcome.ok()) {
            steps.push_back(outcome->ms);
        }
    }
    const auto step = [&](double quillmar::CycleTimings::*field) {
        std::vector<double> v;
        for (const auto& t : steps) {
            v.push_back(t.*field);
        }
        return median(v);
    };
    using T = quillmar::CycleTimings;
    for (double T::*field :
         {&T::encode, &T::writeOriginal, &T::scale, &T::compare, &T::writeSaved}) {
        cells.push_back(fmt(step(field)));
    }
    cells.push_back(fmt(plain));
    cells.push_back(fmt(step(&T::total)));
    cells.push_back(fmt(plain / step(&T::total), "%.1fx"));
    cells.push_back(fmt(pausedCycleMs(processor, paths, f, s, o)));

    // The comparison alone, on the size it runs at (the processed image).
    const int w = std::min(s.width, quillmar::kScaledWidth);
    const int h = s.width > w ? quillmar::scaledHeight(s.width, s.height) : s.height;
    const Frames small{screenLike(w, h, 0), screenLike(w, h, 1)};
    const quillmar::BgraView va{small.a.data(), w, h, static_cast<std::size_t>(w) * 4};
    const quillmar::BgraView vb{small.b.data(), w, h, static_cast<std::size_t>(w) * 4};
    volatile double sink = 0;
    const double naive = medianMs(o.iterations, [&] { sink = quillmar::compareBgraPlain(va, vb); });
    const double tiled = medianMs(o.iterations, [&] { sink = quillmar::compareBgra(va, vb); });
    cells.push_back(fmt(naive) + " / " + fmt(tiled));
    (void)sink;
    return cells;
}

const char* const kRowNames[] = {
    "memcpy of the capture (floor)",
    "PNG encode, libpng (level 0, Paeth, one IDAT)",
    "PNG encode, ours (best SIMD level)",
    "PNG encode, ours (scalar)",
    "PNG encode speed-up over libpng",
    "cycle: PNG encode",
    "cycle: write original.png",
    "cycle: scale + JPEG",
    "cycle: compare with saved.png",
    "cycle: write saved.png",
    "whole cycle, straightforward libraries",
    "whole cycle, ours",
    "whole cycle speed-up",
    "whole cycle, ours, after a pause (cadence)",
    "comparison alone at processed size: plain loop / ours",
};

// The "model name" line of /proc/cpuinfo, where there is one.
std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("model name")) {
            const std::size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--iterations") {
            o.iterations = std::max(1, std::atoi(argv[i + 1]));
        } else if (arg == "--pause") {
            o.pauseSeconds = std::max(0.0, std::atof(argv[i + 1]));
        } else if (arg == "--paused-cycles") {
            o.pausedCycles = std::max(1, std::atoi(argv[i + 1]));
        } else if (arg == "--dir") {
            o.dir = argv[i + 1];
        } else if (arg == "--sizes") {
            o.sizes.clear();
            std::string list = argv[i + 1];
            for (std::size_t pos = 0; pos < list.size();) {
                std::size_t end = list.find(',', pos);
                end = end == std::string::npos ? list.size() : end;
                Size s{};
                if (std::sscanf(list.substr(pos, end - pos).c_str(), "%dx%d", &s.width,
                                &s.height) != 2 ||
                    s.width <= 0 || s.height <= 0) {
                    return false;
                }
                o.sizes.push_back(s);
                pos = end + 1;
            }
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !o.sizes.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fputs(
            "usage: quillmar-bench [--iterations N] [--sizes WxH,...] [--dir FOLDER]\n"
            "                      [--pause SECONDS] [--paused-cycles N]\n",
            stderr);
        return 2;
    }
    const bool ownDir = o.dir.empty();
    if (ownDir) {
        o.dir = std::filesystem::temp_directory_path() /
                ("quillmar-bench-" + std::to_string(std::random_device{}()));
    }
    std::filesystem::create_directories(o.dir);
    std::vector<std::vector<std::string>> columns;
    for (const Size s : o.sizes) {
        columns.push_back(measure(s, o));
    }
    std::printf("Processor: %s, %u threads.\n", cpuModel().c_str(),
                std::thread::hardware_concurrency());
    std::printf(
        "Medians of %d runs, ms; SIMD level %d (0 scalar, 1 SSE4.1, 2 AVX2); the cadence "
        "row: median of %d cycles, each after %g s of pause.\n\n",
        o.iterations, static_cast<int>(quillmar::bestSimdLevel()), o.pausedCycles, o.pauseSeconds);
    std::printf("| step |");
    for (const Size s : o.sizes) {
        std::printf(" %dx%d |", s.width, s.height);
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < o.sizes.size(); ++i) {
        std::printf("---:|");
    }
    std::printf("\n");
    for (std::size_t r = 0; r < std::size(kRowNames); ++r) {
        std::printf("| %s |", kRowNames[r]);
        for (const auto& column : columns) {
            std::printf(" %s |", column[r].c_str());
        }
        std::printf("\n");
    }
    if (ownDir) {
        std::filesystem::remove_all(o.dir);
    }
    return 0;
}
