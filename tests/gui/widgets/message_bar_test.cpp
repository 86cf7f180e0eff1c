// The message bar: one message at a time for its full display time, the rest waiting in order;
// the text in a real label with the house font; a long message wraps and the bar stays inside
// its window, at the bottom, over the window's other children.

#include "ui/widgets/message_bar.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "widget_test_support.h"

namespace quillmar::ui {
namespace {

using testing::AnimationsSwitch;

// The bar is a child of the window and is created before the window is shown.
class MessageBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar = new MessageBar(&window);
        ASSERT_TRUE(testing::showActive(window, {400, 300}));
    }

    // The message label is found by its object name, "snackText".
    QLabel* text() const { return window.findChild<QLabel*>(QStringLiteral("snackText")); }

    QWidget window;
    MessageBar* bar = nullptr;
};

TEST_F(MessageBarTest, secondMessageWaitsForTheFirstsDisplayTime) {
    AnimationsSwitch animations(true);
    QSignalSpy shown(bar, &MessageBar::messageShown);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    // Two messages sent back to back: the first is shown at once, before any event processing, and
    // the second waits in the queue.
    bar->snack(QStringLiteral("Saved"));
    bar->snack(QStringLiteral("Uploaded"));

    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown[0][0].toString(), QStringLiteral("Saved"));
    EXPECT_EQ(bar->currentMessage(), QStringLiteral("Saved"));
    EXPECT_EQ(bar->queuedCount(), 1);
    ASSERT_NE(text(), nullptr);
    EXPECT_EQ(text()->text(), QStringLiteral("Saved"));
    EXPECT_EQ(window.findChild<MessageBar*>(QStringLiteral("snack")), bar);
    EXPECT_TRUE(bar->isVisible());

    // The second message may appear only after the first's full kDisplayMs, measured from before
    // the first snack call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 2; }, 10000));
    EXPECT_GE(sinceFirst.elapsed(), MessageBar::kDisplayMs);
    EXPECT_EQ(shown[1][0].toString(), QStringLiteral("Uploaded"));
    EXPECT_EQ(bar->currentMessage(), QStringLiteral("Uploaded"));
    EXPECT_EQ(text()->text(), QStringLiteral("Uploaded"));
    EXPECT_EQ(bar->queuedCount(), 0);

    // After the last message's time the bar hides, clears currentMessage and emits nothing more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, 10000));
    EXPECT_TRUE(bar->currentMessage().isEmpty());
    EXPECT_EQ(shown.count(), 2);
}

TEST_F(MessageBarTest, messagesShowInTheOrderTheyCame) {
    // Animations are off, but each message still holds its display time, so three take a long
    // wait.
    AnimationsSwitch animations(false);
    QSignalSpy shown(bar, &MessageBar::messageShown);
    const QStringList messages = {QStringLiteral("one"), QStringLiteral("two"),
                                  QStringLiteral("three")};
    for (const QString& message : messages) {
        bar->snack(message);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 3; }, 15000));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i][0].toString(), messages[i]);
    }
}

TEST_F(MessageBarTest, textUsesTheBarsFontAndColours) {
    AnimationsSwitch animations(false);
    bar->snack(QStringLiteral("Hello"));
    QLabel* label = text();
    ASSERT_NE(label, nullptr);
    // The house font is 16 px at medium weight, white, centred and wrapping.
    EXPECT_EQ(label->font().pixelSize(), 16);
    EXPECT_EQ(label->font().weight(), QFont::Medium);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(label->wordWrap());

    const QImage painted = testing::paintedImage(*bar);
    // Pixel (1, 1) lies in the bar's opaque dark grey background.
    EXPECT_EQ(painted.pixel(1, 1), 0xFF323232u);
    EXPECT_EQ(bar->geometry().bottom(), window.rect().bottom());
    EXPECT_EQ(bar->width(), window.width());
}

TEST_F(MessageBarTest, longMessageWrapsAndTheBarStaysInsideTheWindow) {
    AnimationsSwitch animations(false);
    // A 220 px window forces the long message onto several lines.
    window.resize(220, 300);
    bar->snack(
        QStringLiteral("The screenshot could not be sent because the connection to the "
                       "server was lost; it will be sent again when it is back."));
    // lineSpacing is the height of one line, so three times it means at least three lines.
    const int line = text()->fontMetrics().lineSpacing();
    EXPECT_TRUE(QTest::qWaitFor([&] { return text()->height() >= 3 * line; }))
        << "several lines of text";
    // The bar allows 14 px of padding above and below the text.
    EXPECT_GE(bar->height(), text()->height() + 2 * 14);
    EXPECT_TRUE(window.rect().contains(bar->geometry()));
    EXPECT_EQ(bar->geometry().bottom(), window.rect().bottom());
    EXPECT_TRUE(bar->rect().contains(text()->geometry()));
    // 16 px of padding on each side leaves the text at most 220 − 32 = 188 px.
    EXPECT_LE(text()->width(), 220 - 2 * 16);

    window.resize(300, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->width() == 300; }));
    EXPECT_EQ(bar->geometry().bottom(), window.rect().bottom());
}

TEST_F(MessageBarTest, staysAboveChildrenAddedLater) {
    AnimationsSwitch animations(false);
    bar->snack(QStringLiteral("On top"));
    // The cover is added after the message and spans the whole window, yet a hit at the bar's
    // centre must still reach the bar or one of its children.
    auto* cover = new QWidget(&window);
    cover->setGeometry(window.rect());
    cover->show();
    const QPoint inBar = bar->geometry().center();
    QWidget* hit = window.childAt(inBar);
    EXPECT_TRUE(hit == bar || bar->isAncestorOf(hit));
}

}  // namespace
}  // namespace quillmar::ui
