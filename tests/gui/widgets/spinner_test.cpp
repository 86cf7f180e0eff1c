// The spinner turns only while it is shown, whichever way it is hidden, and its picture moves
// while it turns.

#include "ui/widgets/spinner.h"

#include <gtest/gtest.h>

#include <QTest>

#include "widget_test_support.h"

namespace quillmar::ui {
namespace {

// Checks isSpinning as the spinner is hidden and shown directly, then through its window, so
// turning follows visibility rather than an explicit start call. A size of 36 makes a fixed 36x36
// square.
TEST(Spinner, spinsOnlyWhileShown) {
    QWidget window;
    auto* spinner = new Spinner(36, QColor::fromRgba(0xFF1976D2), 4, &window);
    EXPECT_EQ(spinner->size(), QSize(36, 36));
    EXPECT_EQ(spinner->minimumSize(), spinner->maximumSize());
    EXPECT_FALSE(spinner->isSpinning()) << "not shown yet";

    ASSERT_TRUE(testing::showActive(window));
    EXPECT_TRUE(spinner->isSpinning());

    spinner->hide();
    EXPECT_FALSE(spinner->isSpinning());
    spinner->show();
    EXPECT_TRUE(spinner->isSpinning());

    // Hiding the window hides the spinner without setting its own hidden flag, so the spinner has
    // to react to its parent being hidden as well.
    window.hide();
    EXPECT_FALSE(spinner->isSpinning()) << "hidden with its window";
    window.show();
    EXPECT_TRUE(spinner->isSpinning());
}

TEST(Spinner, pictureMovesWhileSpinning) {
    QWidget window;
    const QColor color = QColor::fromRgba(0xFF1976D2);
    auto* spinner = new Spinner(36, color, 4, &window);
    ASSERT_TRUE(testing::showActive(window));
    const QImage first = testing::paintedImage(*spinner);
    bool hasColor = false;
    for (int y = 0; y < first.height() && !hasColor; ++y) {
        for (int x = 0; x < first.width() && !hasColor; ++x) {
            // Only an exact match counts, so at least one pixel must carry the given colour
            // unblended.
            hasColor = first.pixel(x, y) == color.rgba();
        }
    }
    EXPECT_TRUE(hasColor) << "the arc is drawn in the colour given";
    // Paints again and again, for up to two seconds, until one frame differs from the first, which
    // shows the arc has moved.
    EXPECT_TRUE(QTest::qWaitFor([&] { return testing::paintedImage(*spinner) != first; }, 2000));
}

}  // namespace
}  // namespace quillmar::ui
