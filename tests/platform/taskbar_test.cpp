// The Linux taskbar's overlay: a badge drawn onto the window icon, and the icon given back.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QWindow>

#include "platform/linux/unity_taskbar.h"

namespace quillmar {
namespace {

using namespace Qt::Literals::StringLiterals;

// A 64×64 pixmap of one colour, so any pixel read back shows which icon was drawn at that spot.
QIcon filled(const QColor& colour) {
    QPixmap pixmap(64, 64);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The colours at the top-left and bottom-right corners of the icon drawn at `size`.
std::pair<QColor, QColor> corners(const QIcon& icon, int size) {
    // The size check makes sure the icon really yields a pixmap of the requested size. Each pixel
    // is read one pixel in from its corner, at (1, 1) and (size - 2, size - 2).
    const QImage image = icon.pixmap(size, size).toImage();
    EXPECT_EQ(image.size(), QSize(size, size));
    return {image.pixelColor(1, 1), image.pixelColor(size - 2, size - 2)};
}

// A red base and a blue badge: at every size from 16 to 256 the top-left corner keeps the base and
// the bottom-right corner shows the badge.
TEST(UnityTaskbar, overlayIsABadgeOnTheWindowIcon) {
    QWindow window;
    window.setIcon(filled(Qt::red));
    const auto taskbar = createTaskbar(&window);

    taskbar->setOverlayIcon(filled(Qt::blue), u"Recording"_s);
    for (const int size : {16, 32, 48, 256}) {
        const auto [topLeft, bottomRight] = corners(window.icon(), size);
        EXPECT_EQ(topLeft, QColor(Qt::red)) << size;
        EXPECT_EQ(bottomRight, QColor(Qt::blue)) << size;
    }
    // The centre lies outside the badge's quarter.
    EXPECT_EQ(window.icon().pixmap(32, 32).toImage().pixelColor(14, 14), QColor(Qt::red));

    // A second overlay replaces the first on the same base.
    taskbar->setOverlayIcon(filled(Qt::green), u"Paused"_s);
    EXPECT_EQ(corners(window.icon(), 32), std::make_pair(QColor(Qt::red), QColor(Qt::green)));

    // Removing the overlay gives back the plain base; the second call checks that removing with no
    // overlay set still leaves the base as it is.
    taskbar->removeOverlayIcon();
    EXPECT_EQ(corners(window.icon(), 32), std::make_pair(QColor(Qt::red), QColor(Qt::red)));
    taskbar->removeOverlayIcon();
    EXPECT_EQ(corners(window.icon(), 32), std::make_pair(QColor(Qt::red), QColor(Qt::red)));
}

// With no icon on the window, the application's icon is the base. That icon is process-wide state,
// so it is cleared at the end to keep it from other tests in the same process.
TEST(UnityTaskbar, baseIsTheApplicationIconWhenTheWindowHasNone) {
    QGuiApplication::setWindowIcon(filled(Qt::yellow));
    QWindow window;
    const auto taskbar = createTaskbar(&window);
    taskbar->setOverlayIcon(filled(Qt::blue), u"Recording"_s);
    EXPECT_EQ(corners(window.icon(), 48), std::make_pair(QColor(Qt::yellow), QColor(Qt::blue)));
    taskbar->removeOverlayIcon();
    EXPECT_EQ(corners(window.icon(), 48), std::make_pair(QColor(Qt::yellow), QColor(Qt::yellow)));
    QGuiApplication::setWindowIcon(QIcon());
}

// A UnityTaskbar built without a window still records the badge and its description; equal
// cacheKeys show it holds the very icon it was given, not a composed one.
TEST(UnityTaskbar, keepsTheOverlayWithoutAWindow) {
    UnityTaskbar taskbar;
    const QIcon badge = filled(Qt::blue);
    taskbar.setOverlayIcon(badge, u"Recording"_s);
    EXPECT_EQ(taskbar.overlayIcon().cacheKey(), badge.cacheKey());
    EXPECT_EQ(taskbar.overlayDescription(), u"Recording"_s);
    taskbar.removeOverlayIcon();
    EXPECT_TRUE(taskbar.overlayIcon().isNull());
    EXPECT_TRUE(taskbar.overlayDescription().isEmpty());
}

// Once its window is destroyed, the taskbar must not touch it, and the later calls still update
// and clear the overlay state.
TEST(UnityTaskbar, aDestroyedWindowIsLeftAlone) {
    auto window = std::make_unique<QWindow>();
    UnityTaskbar taskbar(window.get());
    taskbar.setOverlayIcon(filled(Qt::blue), u"Recording"_s);
    window.reset();
    taskbar.setOverlayIcon(filled(Qt::green), u"Paused"_s);
    taskbar.removeOverlayIcon();
    EXPECT_TRUE(taskbar.overlayIcon().isNull());
}

}  // namespace
}  // namespace quillmar
