// quillmar-grab-bench: milliseconds per grab of the whole primary display, the shared-memory grab
// against Qt's, on the X display the program runs on (for example under
// `xvfb-run -s "-screen 0 1920x1080x24"`). Medians of --iterations grabs (default 30).

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/linux/xcb_shm_screen_capture.h"
#include "platform/qt_screen_capture.h"

namespace {

double medianMs(int iterations, const std::function<bool()>& grab) {
    std::vector<double> ms;
    for (int i = 0; i < iterations; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!grab()) {
            return -1;
        }
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int iterations = 30;
    if (argc == 3 && QByteArray(argv[1]) == "--iterations") {
        iterations = std::max(1, QByteArray(argv[2]).toInt());
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    auto shm = quillmar::XcbShmScreenCapture::create();
    if (screen == nullptr || !shm) {
        std::fputs("quillmar-grab-bench: needs an X display with MIT-SHM\n", stderr);
        return 1;
    }
    const QRect whole(QPoint(0, 0), screen->geometry().size());
    const double ours = medianMs(iterations, [&] { return shm->grab(whole).has_value(); });
    const double qt = medianMs(
        iterations, [&] { return quillmar::QtScreenCapture::grab(whole).frame.has_value(); });
    std::printf(
        "| grab of %dx%d, median of %d | ms |\n|---|---:|\n| shared memory | %.2f |\n"
        "| Qt's grab | %.2f |\n",
        whole.width(), whole.height(), iterations, ours, qt);
    return 0;
}
