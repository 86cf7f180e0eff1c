// The banner: its height runs to the open height and back to nothing (where it takes no room in
// the layout), turns round from where it is, and moves on the standard ease curve.

#include "ui/widgets/banner.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "widget_test_support.h"

namespace quillmar::ui {
namespace {

using testing::AnimationsSwitch;

// The bar's open height, passed to the Banner constructor and checked against barHeight(),
// height() and maximumHeight().
constexpr int kOpenHeight = 40;

// A zero-margin vertical layout with the banner above a stretching plain widget, so below->y()
// measures exactly how much room the banner takes.
class BannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // With spacing 6, the widget below should sit at 40 + 6 = 46 while the banner is open, and
        // at 0 (not 6) while it is closed.
        layout->setSpacing(6);
        banner = new Banner(QStringLiteral("Offline"), QColor(Qt::red), QColor(Qt::white),
                            kOpenHeight, &window);
        below = new QWidget(&window);
        layout->addWidget(banner);
        layout->addWidget(below, 1);
        ASSERT_TRUE(testing::showActive(window, {300, 200}));
    }

    QWidget window;
    Banner* banner = nullptr;
    QWidget* below = nullptr;
};

TEST_F(BannerTest, opensToItsHeightAndClosesToNoRoomAtAll) {
    AnimationsSwitch animations(true);
    EXPECT_EQ(below->y(), 0) << "a closed banner takes no room, not even spacing";

    banner->setOpen(true);
    EXPECT_TRUE(banner->isOpen());
    // The bar reaches its height before the layout moves the widget below on a later pass, so the
    // next line waits again instead of checking once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->barHeight() == kOpenHeight; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return below->y() == kOpenHeight + 6; }));
    EXPECT_EQ(banner->height(), kOpenHeight);
    EXPECT_EQ(banner->width(), window.width());
    auto* label = banner->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Offline"));
    // The label's vertical centre matches the bar's centre.
    EXPECT_EQ(label->geometry().center().y(), banner->rect().center().y());
    // Pixel (1, 1) lies in the background and must be the opaque red given to the constructor.
    EXPECT_EQ(testing::paintedImage(*banner).pixel(1, 1), QColor(Qt::red).rgba());

    banner->setOpen(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->barHeight() == 0; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return below->y() == 0; }));
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(BannerTest, reversalStartsFromTheHeightReached) {
    AnimationsSwitch animations(true);
    banner->setOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->barHeight() >= kOpenHeight / 2; }, 3000));
    // If the animation ran past the middle, this fails rather than testing a reversal that never
    // happened.
    ASSERT_LT(banner->barHeight(), kOpenHeight) << "caught mid-way";

    const int reached = banner->barHeight();
    banner->setOpen(false);
    // Sampling starts right after setOpen(false), so a jump up at the moment of turning is caught
    // too.
    int highest = banner->barHeight();
    int previous = highest;
    bool neverGrew = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const int now = banner->barHeight();
            highest = qMax(highest, now);
            // Each sample must not exceed the one before: 25, 22, 15, 0 passes; 25, 28, 20 fails.
            neverGrew = neverGrew && now <= previous;
            previous = now;
            return now == 0;
        },
        3000));
    // A closing that restarted from the full 40 would push highest above reached.
    EXPECT_LE(highest, reached);
    EXPECT_TRUE(neverGrew);
}

TEST_F(BannerTest, withAnimationsOffTheHeightJumps) {
    // With animations off, the height and maximum height change inside setOpen itself, with no
    // waiting.
    AnimationsSwitch animations(false);
    banner->setOpen(true);
    EXPECT_EQ(banner->barHeight(), kOpenHeight);
    EXPECT_EQ(banner->maximumHeight(), kOpenHeight);
    banner->setOpen(false);
    EXPECT_EQ(banner->barHeight(), 0);
    EXPECT_TRUE(banner->isHidden());
}

// cubic-bezier(0.25, 0.1, 0.25, 1.0) solved independently: find the curve parameter for x = t
// by bisection, then read y.
qreal easeReference(qreal t) {
    // One coordinate of a cubic Bezier running from 0 to 1 with control values p1 and p2 at
    // parameter s. At s = 0.5 it gives 0.375·p1 + 0.375·p2 + 0.125.
    const auto bezier = [](qreal p1, qreal p2, qreal s) {
        const qreal u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    qreal low = 0;
    qreal high = 1;
    // With x controls 0.25 and 0.25, x grows with s, so bisection works, and 60 halvings shrink
    // [0, 1] below double precision.
    for (int i = 0; i < 60; ++i) {
        const qreal mid = (low + high) / 2;
        (bezier(0.25, 0.25, mid) < t ? low : high) = mid;
    }
    return bezier(0.1, 1.0, (low + high) / 2);
}

TEST(BannerCurve, isTheStandardEase) {
    const QEasingCurve curve = Banner::easingCurve();
    EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline);
    EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-6);
    EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-6);
    // The value at the midpoint, with the same 0.005 tolerance used against the reference.
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.8024, 0.005);
    for (const qreal t : {0.1, 0.25, 0.4, 0.6, 0.75, 0.9}) {
        EXPECT_NEAR(curve.valueForProgress(t), easeReference(t), 0.005) << "t = " << t;
    }
    qreal previous = 0;
    // The curve must not fall anywhere over 100 even steps.
    for (int i = 1; i <= 100; ++i) {
        const qreal value = curve.valueForProgress(i / 100.0);
        EXPECT_GE(value, previous) << "at " << i;
        previous = value;
    }
}

}  // namespace
}  // namespace quillmar::ui
