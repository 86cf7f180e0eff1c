// quillmar-footprint: what a day of tracking costs the machine. The real client runs under its own
// Xvfb, signs in to the test installation and tracks at a 6-second interval; the figures come from
// /proc (the client's memory, CPU time and I/O) and from the block device under its home.
//   quillmar-footprint [--minutes M] [--sizes WxH,WxH,...]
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
#include <QTest>
#include <algorithm>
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

struct Options {
    double minutes = 5;
    std::vector<QSize> sizes = {{1920, 1080}, {3840, 2160}};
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

struct Figures {
    double firstFrameMs = 0;
    long long idleRss = 0;
    long long trackingRss = 0;
    long long peakRss = 0;
    double cpuShare = 0;  // of one core, while tracking
    int cycles = 0;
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
        client_ = std::make_unique<Client>(
            home_.environment(installation_->clientEnvironment(), server_.display()));
        QElapsedTimer clock;
        clock.start();
        if (!client_->start() ||
            !waitUntil([&] { return desktop_->windowId().has_value(); }, kScreenTimeoutMs, 5)) {
            return fail("the window did not show");
        }
        f.firstFrameMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (waitForWindow(*desktop_, loginShown, kScreenTimeoutMs).isNull() ||
            !signInByTyping(*desktop_, installation_->host(), kUser, kPassword) ||
            waitForWindow(
                *desktop_, [](const QImage& w) { return homeShown(w, false); }, kScreenTimeoutMs)
                .isNull()) {
            return fail("signing in failed");
        }
        QTest::qWait(5'000);
        const qint64 pid = client_->pid();
        f.idleRss = procStatus(pid)["VmRSS"];

        const double cpuBefore = cpuSeconds(pid);
        const auto ioBefore = procIo(pid);
        const auto deviceBefore = deviceBytesWritten(home_.boxDir());
        QElapsedTimer tracking;
        if (!clickTile(*desktop_, kToggleTileRect)) {
            return fail("the toggle did not take the click");
        }
        tracking.start();
        const auto trackingMs = static_cast<qint64>(options_.minutes * 60'000);
        while (tracking.elapsed() < trackingMs) {
            QTest::qWait(1'000);
            f.trackingRss = std::max(f.trackingRss, procStatus(pid)["VmRSS"]);
        }
        const double hours = static_cast<double>(tracking.elapsed()) / 3.6e6;
        const auto ioAfter = procIo(pid);
        const auto deviceAfter = deviceBytesWritten(home_.boxDir());
        f.cpuShare = (cpuSeconds(pid) - cpuBefore) / (hours * 3600.0);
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
        f.cycles = static_cast<int>(
            QDir(installation_->dir() + u"/received"_s).entryList({u"*.json"_s}).size());
        const long long fileBytes = QFileInfo(home_.boxDir() + u"/original.png"_s).size() +
                                    QFileInfo(home_.boxDir() + u"/saved.png"_s).size();
        f.fileBytesPerHour = static_cast<long long>(fileBytes * f.cycles / hours);
        desktop_->closeWindow();
        client_->waitForExit(10'000);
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

void print(const std::vector<std::pair<QSize, Figures>>& results, const Options& o) {
    std::printf("Tracking every 6 s for %.2f min per size; sizes in MB, rates per hour.\n\n",
                o.minutes);
    std::printf("| figure |");
    for (const auto& [size, figures] : results) {
        std::printf(" %dx%d |", size.width(), size.height());
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::printf("---:|");
    }
    std::printf("\n");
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
    row("resident while tracking, highest",
        [](const Figures& f) { return megabytes(f.trackingRss); });
    row("resident peak of the run (VmHWM)", [](const Figures& f) { return megabytes(f.peakRss); });
    row("CPU while tracking, % of one core",
        [](const Figures& f) { return QString::number(100 * f.cpuShare, 'f', 3); });
    row("cycles uploaded", [](const Figures& f) { return QString::number(f.cycles); });
    row("bytes the cycles write, MB/h",
        [](const Figures& f) { return megabytes(f.fileBytesPerHour); });
    row("written by the client (/proc io, less cancelled), MB/h",
        [](const Figures& f) { return megabytes(f.processWrittenPerHour); });
    row("written to the block device (all processes), MB/h", [](const Figures& f) {
        return f.deviceWrittenPerHour ? megabytes(*f.deviceWrittenPerHour) : u"n/a"_s;
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(QCoreApplication::arguments(), options)) {
        std::fputs("usage: quillmar-footprint [--minutes M] [--sizes WxH,...]\n", stderr);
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
