// quillmar-footprint: what a day of tracking costs the machine. The real client runs under its own
// Xvfb, signs in to the test installation and tracks at a 6-second interval while the screen
// changes every 2 seconds (so every upload carries its picture); the figures come from /proc (the
// client's memory, CPU time and I/O), from the block device under its home, and from the client's
// own CPU meters, which it writes at its end to the file QUILLMAR_CPU_PROFILE names.
//   quillmar-footprint [--minutes M] [--sizes WxH,WxH,...] [--callgrind FILE] [--client PATH]
// --client measures another build of the client (an earlier commit, say) with this harness.
// With --callgrind the client runs under valgrind's callgrind, which counts instructions (the same
// count for the same run, however busy the machine) from the start of tracking to the client's
// end, into FILE (with the size appended when several sizes are measured); the other figures
// then describe the client under valgrind and mean nothing.
// Run by hand; never pass/fail on a figure. The exit status is 0 when every run completed.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_installation.h"

namespace {

using namespace quillmar;
using namespace quillmar::e2e;
using namespace Qt::StringLiterals;

const QString kUser = u"ayse"_s;
const QString kPassword = u"gizli parola"_s;
constexpr int kScreenTimeoutMs = 20'000;
constexpr int kValgrindScreenTimeoutMs = 180'000;
constexpr int kScreenChangeMs = 2'000;

struct Options {
    double minutes = 5;
    std::vector<QSize> sizes = {{1920, 1080}, {3840, 2160}};
    QString callgrindFile;
    QString client = clientExecutable();
};

// "Name: value kB" lines of /proc/PID/status, in bytes.
std::map<std::string, long long> procStatus(qint64 pid) {
    std::map<std::string, long long> values;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        long long kb = 0;
        if (colon != std::string::npos && std::sscanf(line.c_str() + colon + 1, "%lld", &kb) == 1) {
            values[line.substr(0, colon)] = kb * 1024;
        }
    }
    return values;
}

// "name: value" lines of /proc/PID/io.
std::map<std::string, long long> procIo(qint64 pid) {
    std::map<std::string, long long> values;
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long long value = 0;
    while (in >> name >> value) {
        values[name.substr(0, name.size() - 1)] = value;
    }
    return values;
}

// User plus system CPU time of the process and its threads, in seconds.
double cpuSeconds(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);  // the file is one line
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoll(field);
        } else if (i == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Bytes written to the block device that holds `path` (its partition's counters), or nothing.
std::optional<long long> deviceBytesWritten(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    const std::string file = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                             std::to_string(minor(info.st_dev)) + "/stat";
    std::ifstream in(file);
    long long fields[7] = {};
    for (long long& f : fields) {
        if (!(in >> f)) {
            return std::nullopt;
        }
    }
    return fields[6] * 512;  // sectors written
}

QString megabytes(long long bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// Resident bytes of the process by kind of mapping, from /proc/PID/smaps.
struct ResidentKinds {
    long long anonymous = 0;     // heap, thread arenas and stacks, big buffers
    long long sharedMemory = 0;  // System V segments: the X server's grab target
    long long libraries = 0;
    long long otherFiles = 0;  // fonts, locale data, caches
};

ResidentKinds residentKinds(qint64 pid) {
    ResidentKinds kinds;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    long long* current = &kinds.anonymous;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') < line.find(' ')) {
            // A mapping's first line: address range, permissions, offset, device, inode, path.
            std::istringstream fields(line);
            std::string range, permissions, offset, device, inode, path;
            fields >> range >> permissions >> offset >> device >> inode;
            std::getline(fields >> std::ws, path);
            if (path.rfind("/SYSV", 0) == 0) {
                current = &kinds.sharedMemory;
            } else if (path.empty() || path[0] == '[') {
                current = &kinds.anonymous;
            } else if (path.find(".so") != std::string::npos) {
                current = &kinds.libraries;
            } else {
                current = &kinds.otherFiles;
            }
        } else if (line.rfind("Rss:", 0) == 0) {
            *current += std::atoll(line.c_str() + 4) * 1024;
        }
    }
    return kinds;
}

QString kindsText(const ResidentKinds& k) {
    return megabytes(k.anonymous) + u" / "_s + megabytes(k.sharedMemory) + u" / "_s +
           megabytes(k.libraries) + u" / "_s + megabytes(k.otherFiles);
}

// One line of the client's CPU profile: a metered step, how often it ran, its processor time.
struct MeteredStep {
    std::string name;
    long long runs = 0;
    double seconds = 0;
};

std::vector<MeteredStep> readCpuProfile(const QString& path) {
    std::vector<MeteredStep> steps;
    std::ifstream in(QFile::encodeName(path).toStdString());
    for (std::string line; std::getline(in, line);) {
        const std::size_t first = line.find('\t');
        const std::size_t second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        steps.push_back({line.substr(0, first), std::atoll(line.c_str() + first + 1),
                         static_cast<double>(std::atoll(line.c_str() + second + 1)) / 1e9});
    }
    return steps;
}

long long median(std::vector<long long> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double firstFrameMs = 0;
    long long idleRss = 0;
    long long trackingRssMedian = 0;
    long long trackingRss = 0;
    long long peakRss = 0;
    double cpuShare = 0;  // of one core, while tracking
    double cpuPerCycleMs = 0;
    int cycles = 0;
    int picturesUploaded = 0;
    std::vector<MeteredStep> steps;
    ResidentKinds idleKinds;
    ResidentKinds trackingKinds;  // at the end of tracking
    long long processWrittenPerHour = 0;
    std::optional<long long> deviceWrittenPerHour;
    long long fileBytesPerHour = 0;
};

class Run {
public:
    Run(QSize size, const Options& options) : size_(size), options_(options) {}

    std::optional<Figures> measure() {
        QJsonObject config{{u"version"_s, u"v1.0.3"_s},
                           {u"screenshotReply"_s,
                            QJsonObject{{u"SUCCESS"_s, u"1"_s},
                                        {u"CONFIG"_s, QJsonObject{{u"SS_FREQ"_s, u"6"_s}}}}}};
        installation_ = TestInstallation::start(config);
        if (!installation_ || !server_.start(size_)) {
            return fail("the installation or Xvfb did not start");
        }
        desktop_.emplace(server_.display());
        desktop_->paintBackdrop();
        Figures f;
        QProcessEnvironment environment =
            home_.environment(installation_->clientEnvironment(), server_.display());
        const QString profilePath = home_.path() + u"/cpu-profile.tsv"_s;
        environment.insert(u"QUILLMAR_CPU_PROFILE"_s, profilePath);
        const bool underValgrind = !options_.callgrindFile.isEmpty();
        const int screenTimeoutMs = underValgrind ? kValgrindScreenTimeoutMs : kScreenTimeoutMs;
        if (underValgrind) {
            QString out = options_.callgrindFile;
            if (options_.sizes.size() > 1) {
                out +=
                    u'.' + QString::number(size_.width()) + u'x' + QString::number(size_.height());
            }
            client_ = std::make_unique<Client>(
                environment,
                QStringList{u"valgrind"_s, u"--tool=callgrind"_s, u"--instr-atstart=no"_s,
                            u"--callgrind-out-file="_s + out, options_.client});
        } else {
            client_ = std::make_unique<Client>(environment, QStringList{options_.client});
        }
        QElapsedTimer clock;
        clock.start();
        if (!client_->start() ||
            !waitUntil([&] { return desktop_->windowId().has_value(); }, screenTimeoutMs, 5)) {
            return fail("the window did not show");
        }
        f.firstFrameMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (waitForWindow(*desktop_, loginShown, screenTimeoutMs).isNull() ||
            !signInByTyping(*desktop_, installation_->host(), kUser, kPassword) ||
            waitForWindow(
                *desktop_, [](const QImage& w) { return homeShown(w, false); }, screenTimeoutMs)
                .isNull()) {
            return fail("signing in failed");
        }
        QTest::qWait(5'000);
        const qint64 pid = client_->pid();
        f.idleRss = procStatus(pid)["VmRSS"];
        f.idleKinds = residentKinds(pid);

        const double cpuBefore = cpuSeconds(pid);
        const auto ioBefore = procIo(pid);
        const auto deviceBefore = deviceBytesWritten(home_.boxDir());
        QElapsedTimer tracking;
        if (underValgrind && QProcess::execute(u"callgrind_control"_s,
                                               {u"-i"_s, u"on"_s, QString::number(pid)}) != 0) {
            return fail("callgrind_control could not switch counting on");
        }
        if (!clickTile(*desktop_, kToggleTileRect)) {
            return fail("the toggle did not take the click");
        }
        tracking.start();
        const auto trackingMs = static_cast<qint64>(options_.minutes * 60'000);
        std::vector<long long> residents;
        int variant = 0;
        while (tracking.elapsed() < trackingMs) {
            if (tracking.elapsed() >= static_cast<qint64>(variant) * kScreenChangeMs) {
                desktop_->paintBackdrop(++variant);
            }
            QTest::qWait(1'000);
            residents.push_back(procStatus(pid)["VmRSS"]);
        }
        const double cpuSecondsTracking = cpuSeconds(pid) - cpuBefore;
        f.trackingKinds = residentKinds(pid);
        f.trackingRss =
            residents.empty() ? 0 : *std::max_element(residents.begin(), residents.end());
        f.trackingRssMedian = median(residents);
        const double hours = static_cast<double>(tracking.elapsed()) / 3.6e6;
        const auto ioAfter = procIo(pid);
        const auto deviceAfter = deviceBytesWritten(home_.boxDir());
        f.cpuShare = cpuSecondsTracking / (hours * 3600.0);
        f.peakRss = procStatus(pid)["VmHWM"];
        const auto written = [](const std::map<std::string, long long>& io) {
            const auto at = [&](const char* key) {
                const auto it = io.find(key);
                return it == io.end() ? 0LL : it->second;
            };
            return at("write_bytes") - at("cancelled_write_bytes");
        };
        f.processWrittenPerHour = static_cast<long long>(
            static_cast<double>(written(ioAfter) - written(ioBefore)) / hours);
        if (deviceBefore && deviceAfter) {
            f.deviceWrittenPerHour =
                static_cast<long long>(static_cast<double>(*deviceAfter - *deviceBefore) / hours);
        }
        const QDir received(installation_->dir() + u"/received"_s);
        f.cycles = static_cast<int>(received.entryList({u"*.json"_s}).size());
        f.picturesUploaded =
            static_cast<int>(received.entryList({u"*.png"_s, u"*.jpg"_s, u"*.jpeg"_s}).size());
        f.cpuPerCycleMs = f.cycles > 0 ? 1000 * cpuSecondsTracking / f.cycles : 0;
        const long long fileBytes = QFileInfo(home_.boxDir() + u"/original.png"_s).size() +
                                    QFileInfo(home_.boxDir() + u"/saved.png"_s).size();
        f.fileBytesPerHour = static_cast<long long>(fileBytes * f.cycles / hours);
        desktop_->closeWindow();
        if (!client_->waitForExit(underValgrind ? kValgrindScreenTimeoutMs : 10'000)) {
            return fail("the client did not end");
        }
        f.steps = readCpuProfile(profilePath);
        return f;
    }

private:
    std::optional<Figures> fail(const char* why) {
        std::fprintf(stderr, "%dx%d: %s\n", size_.width(), size_.height(), why);
        return std::nullopt;
    }

    QSize size_;
    Options options_;
    XServer server_;
    std::optional<Desktop> desktop_;
    std::unique_ptr<TestInstallation> installation_;
    ClientHome home_;
    std::unique_ptr<Client> client_;
};

bool parseOptions(const QStringList& arguments, Options& o) {
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& value = arguments[i + 1];
        bool ok = true;
        if (arguments[i] == u"--minutes"_s) {
            o.minutes = value.toDouble(&ok);
            ok = ok && o.minutes > 0;
        } else if (arguments[i] == u"--client"_s) {
            o.client = QFileInfo(value).absoluteFilePath();
            ok = QFileInfo(o.client).isExecutable();
        } else if (arguments[i] == u"--callgrind"_s) {
            o.callgrindFile = QFileInfo(value).absoluteFilePath();
        } else if (arguments[i] == u"--sizes"_s) {
            o.sizes.clear();
            for (const QString& item : value.split(u',')) {
                const QStringList wh = item.split(u'x');
                const QSize s = wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
                ok = ok && !s.isEmpty();
                o.sizes.push_back(s);
            }
        } else {
            ok = false;
        }
        if (!ok) {
            return false;
        }
    }
    return arguments.size() % 2 == 1;
}

// The head of a Markdown table with a column per screen size.
void printTableHead(const char* firstColumn,
                    const std::vector<std::pair<QSize, Figures>>& results) {
    std::printf("| %s |", firstColumn);
    for (const auto& [size, figures] : results) {
        std::printf(" %dx%d |", size.width(), size.height());
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::printf("---:|");
    }
    std::printf("\n");
}

// CPU per cycle of each metered step, from the client's profile of the whole run (signing in and
// the idle seconds before tracking included, which add one request and a few probes), and what
// the meters do not cover: the event loop, Qt's drawing of the other widgets, its network thread.
void printSteps(const std::vector<std::pair<QSize, Figures>>& results) {
    std::vector<std::string> names;
    for (const auto& [size, figures] : results) {
        for (const MeteredStep& step : figures.steps) {
            if (std::find(names.begin(), names.end(), step.name) == names.end()) {
                names.push_back(step.name);
            }
        }
    }
    if (names.empty()) {
        return;
    }
    std::printf("\nCPU per cycle by step, ms (runs in the whole run in brackets):\n\n");
    printTableHead("step", results);
    const auto perCycle = [](const Figures& f, double seconds) {
        return f.cycles > 0 ? 1000 * seconds / f.cycles : 0.0;
    };
    for (const std::string& name : names) {
        std::printf("| %s |", name.c_str());
        for (const auto& [size, figures] : results) {
            const auto it = std::find_if(figures.steps.begin(), figures.steps.end(),
                                         [&](const MeteredStep& s) { return s.name == name; });
            if (it == figures.steps.end()) {
                std::printf(" - |");
            } else {
                std::printf(" %.2f (%lld) |", perCycle(figures, it->seconds), it->runs);
            }
        }
        std::printf("\n");
    }
    std::printf("| everything else |");
    for (const auto& [size, figures] : results) {
        double metered = 0;
        for (const MeteredStep& step : figures.steps) {
            metered += perCycle(figures, step.seconds);
        }
        std::printf(" %.2f |", figures.cpuPerCycleMs - metered);
    }
    std::printf("\n");
}

void print(const std::vector<std::pair<QSize, Figures>>& results, const Options& o) {
    std::printf(
        "Tracking every 6 s for %.2f min per size, the screen changing every 2 s; sizes in MB, "
        "rates per hour.\n\n",
        o.minutes);
    printTableHead("figure", results);
    const auto row = [&](const char* name, const auto& cell) {
        std::printf("| %s |", name);
        for (const auto& [size, figures] : results) {
            std::printf(" %s |", qPrintable(cell(figures)));
        }
        std::printf("\n");
    };
    row("start to first frame, ms",
        [](const Figures& f) { return QString::number(f.firstFrameMs, 'f', 0); });
    row("resident, signed in and idle", [](const Figures& f) { return megabytes(f.idleRss); });
    row("resident while tracking, median (sampled every second)",
        [](const Figures& f) { return megabytes(f.trackingRssMedian); });
    row("resident while tracking, highest",
        [](const Figures& f) { return megabytes(f.trackingRss); });
    row("resident peak of the run (VmHWM)", [](const Figures& f) { return megabytes(f.peakRss); });
    row("  idle: anonymous / shared memory / libraries / other files",
        [](const Figures& f) { return kindsText(f.idleKinds); });
    row("  end of tracking: the same", [](const Figures& f) { return kindsText(f.trackingKinds); });
    row("CPU while tracking, % of one core",
        [](const Figures& f) { return QString::number(100 * f.cpuShare, 'f', 3); });
    row("CPU per cycle, ms (all threads)",
        [](const Figures& f) { return QString::number(f.cpuPerCycleMs, 'f', 1); });
    row("cycles uploaded", [](const Figures& f) { return QString::number(f.cycles); });
    row("of them with their picture",
        [](const Figures& f) { return QString::number(f.picturesUploaded); });
    row("bytes the cycles write, MB/h",
        [](const Figures& f) { return megabytes(f.fileBytesPerHour); });
    row("written by the client (/proc io, less cancelled), MB/h",
        [](const Figures& f) { return megabytes(f.processWrittenPerHour); });
    row("written to the block device (all processes), MB/h", [](const Figures& f) {
        return f.deviceWrittenPerHour ? megabytes(*f.deviceWrittenPerHour) : u"n/a"_s;
    });
    printSteps(results);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(QCoreApplication::arguments(), options)) {
        std::fputs(
            "usage: quillmar-footprint [--minutes M] [--sizes WxH,...] [--callgrind FILE] "
            "[--client PATH]\n",
            stderr);
        return 2;
    }
    if (const QString missing = missingTools(); !missing.isEmpty()) {
        std::fprintf(stderr, "quillmar-footprint: %s\n", qPrintable(missing));
        return 77;
    }
    std::vector<std::pair<QSize, Figures>> results;
    for (const QSize size : options.sizes) {
        Run run(size, options);
        const std::optional<Figures> figures = run.measure();
        if (!figures) {
            return 1;
        }
        results.emplace_back(size, *figures);
    }
    print(results, options);
    return 0;
}
