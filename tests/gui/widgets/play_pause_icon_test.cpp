// The play/pause icon: the morph runs its 400 ms to pause, turns round mid-way without a jump,
// and the two ends are the two symbols.

#include "ui/widgets/play_pause_icon.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "widget_test_support.h"

namespace quillmar::ui {
namespace {

using testing::AnimationsSwitch;

TEST(PlayPauseIcon, morphsToPauseOverItsDuration) {
    AnimationsSwitch animations(true);
    PlayPauseIcon icon(24, Qt::black);
    EXPECT_EQ(icon.size(), QSize(24, 24));
    QElapsedTimer clock;
    clock.start();
    icon.setPlaying(true);
    EXPECT_TRUE(icon.isPlaying());
    EXPECT_TRUE(icon.isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon.progress() == 1; }, 3000));
    // Only a lower bound: the morph must not be skipped, however slow the machine.
    EXPECT_GE(clock.elapsed(), PlayPauseIcon::kDurationMs - 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !icon.isAnimating(); }));
}

TEST(PlayPauseIcon, turnsRoundMidWayWithoutAJump) {
    AnimationsSwitch animations(true);
    PlayPauseIcon icon(24, Qt::black);
    icon.setPlaying(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon.progress() >= 0.4; }, 3000));
    ASSERT_LT(icon.progress(), 0.9);

    const qreal reached = icon.progress();
    icon.setPlaying(false);
    EXPECT_FALSE(icon.isPlaying());
    EXPECT_NEAR(icon.progress(), reached, 0.05);
    qreal previous = icon.progress();
    bool neverRose = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            neverRose = neverRose && icon.progress() <= previous;
            previous = icon.progress();
            return icon.progress() == 0;
        },
        3000));
    EXPECT_TRUE(neverRose);
}

TEST(PlayPauseIcon, withAnimationsOffTheMorphJumps) {
    AnimationsSwitch animations(false);
    PlayPauseIcon icon(24, Qt::black);
    icon.setPlaying(true);
    EXPECT_EQ(icon.progress(), 1);
    EXPECT_FALSE(icon.isAnimating());
    icon.setPlaying(false);
    EXPECT_EQ(icon.progress(), 0);
}

// Play fills the middle column (the triangle's body) and leaves the right edge's corners empty;
// pause leaves the gap between its bars empty.
TEST(PlayPauseIcon, endsAreTheTwoSymbols) {
    const QColor color = QColor::fromRgba(0xFF2E7D32);
    PlayPauseIcon icon(48, color);
    const QImage play = testing::paintedImage(icon);
    EXPECT_EQ(play.pixel(24, 24), color.rgba());
    EXPECT_EQ(qAlpha(play.pixel(38, 10)), 0);
    EXPECT_EQ(qAlpha(play.pixel(38, 38)), 0);

    icon.setProgress(1);
    const QImage pause = testing::paintedImage(icon);
    EXPECT_EQ(qAlpha(pause.pixel(24, 24)), 0);
    EXPECT_EQ(pause.pixel(14, 10), color.rgba());
    EXPECT_EQ(pause.pixel(33, 38), color.rgba());

    icon.setProgress(0.5);
    const QImage between = testing::paintedImage(icon);
    EXPECT_NE(between, play);
    EXPECT_NE(between, pause);
}

}  // namespace
}  // namespace quillmar::ui
