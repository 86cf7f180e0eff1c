// The ripple tile: a click is a click, the centre pixmap is drawn at its logical size in the
// middle, a centre widget sits in the middle without taking clicks, and the ink spreads from the
// press and fades after the release without catching the mouse itself.

#include "ui/widgets/ripple_tile.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ui/widgets/play_pause_icon.h"
#include "widget_test_support.h"

namespace quillmar::ui {
namespace {

using testing::AnimationsSwitch;

const QColor kBackground = QColor::fromRgba(0xFFFFC107);

// The ink overlay is the tile's one child that lets the mouse through and has a radius.
QWidget* inkOf(RippleTile& tile) {
    for (QWidget* child : tile.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property("radius").isValid()) {
            return child;
        }
    }
    return nullptr;
}

TEST(RippleTile, isAButtonOfAFixedSize) {
    QWidget window;
    auto* tile = new RippleTile({56, 48}, kBackground, &window);
    ASSERT_TRUE(testing::showActive(window));
    EXPECT_EQ(tile->size(), QSize(56, 48));
    EXPECT_EQ(tile->minimumSize(), tile->maximumSize());
    EXPECT_EQ(tile->cursor().shape(), Qt::PointingHandCursor);
    QSignalSpy clicked(tile, &QAbstractButton::clicked);
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(testing::paintedImage(*tile).pixel(0, 0), kBackground.rgba());
}

TEST(RippleTile, drawsTheCentrePixmapAtItsLogicalSize) {
    RippleTile tile({40, 40}, kBackground);
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::blue);
    pixmap.setDevicePixelRatio(2);  // 10 x 10 logical
    tile.setCentrePixmap(pixmap);
    const QImage painted = testing::paintedImage(tile);
    EXPECT_EQ(painted.pixel(15, 15), QColor(Qt::blue).rgba());
    EXPECT_EQ(painted.pixel(24, 24), QColor(Qt::blue).rgba());
    EXPECT_EQ(painted.pixel(14, 14), kBackground.rgba());
    EXPECT_EQ(painted.pixel(25, 25), kBackground.rgba());
}

TEST(RippleTile, centreWidgetSitsInTheMiddleAndLeavesClicksToTheTile) {
    QWidget window;
    auto* tile = new RippleTile({56, 56}, kBackground, &window);
    auto* icon = new PlayPauseIcon(24, Qt::black);
    tile->setCentreWidget(icon);
    ASSERT_TRUE(testing::showActive(window));
    EXPECT_EQ(icon->parentWidget(), tile);
    EXPECT_EQ(icon->geometry(), QRect(16, 16, 24, 24));
    EXPECT_TRUE(icon->isVisible());
    QSignalSpy clicked(tile, &QAbstractButton::clicked);
    QTest::mouseClick(window.childAt(tile->mapTo(&window, QPoint(28, 28))), Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(RippleTile, inkSpreadsFromThePressAndFadesAfterRelease) {
    AnimationsSwitch animations(true);
    QWidget window;
    auto* tile = new RippleTile({60, 60}, kBackground, &window);
    ASSERT_TRUE(testing::showActive(window));
    QWidget* ink = inkOf(*tile);
    ASSERT_NE(ink, nullptr);
    EXPECT_TRUE(ink->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(ink->geometry(), tile->rect());

    QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(ink->property("opacity").toReal(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ink->property("radius").toReal() > 10; }, 2000));
    // Fully spread, the ink reaches the far corner of the tile.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ink->property("radius").toReal() >= std::hypot(55.0, 55.0) - 0.5; }, 2000));
    EXPECT_EQ(ink->property("opacity").toReal(), 1) << "held down, the ink stays";

    QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ink->property("opacity").toReal() == 0; }, 2000));
}

}  // namespace
}  // namespace quillmar::ui
