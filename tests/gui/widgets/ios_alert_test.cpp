// The iOS-style alert: actions run their callbacks and leave the alert open; a press on the
// dimmed area closes it and reports that once, a press on the card does nothing; it covers its
// window and follows the window's size.

#include "ui/widgets/ios_alert.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "widget_test_support.h"

namespace quillmar::ui {
namespace {

// The window is shown and active before the alert is built over it. The alert gets a title, a
// wrapping message in its content layout and two actions that only count their presses, and is
// then opened.
class IosAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::showActive(window, {480, 360}));
        alert = new IosAlert(QStringLiteral("Sign out?"), &window);
        // After closing, the alert deletes itself and the raw pointer dangles, so deletion is
        // checked only through this guarded pointer.
        alive = alert;
        message = new QLabel(QStringLiteral("Tracking stops until you sign in again."));
        message->setWordWrap(true);
        alert->contentLayout()->addWidget(message);
        // addAction takes the text, an object name and a callback, and returns the button; the
        // object names let tests find buttons with findChild.
        cancel = alert->addAction(QStringLiteral("Cancel"), QStringLiteral("cancelAction"),
                                  [this] { ++cancelPresses; });
        signOut = alert->addAction(QStringLiteral("Sign out"), QStringLiteral("signOutAction"),
                                   [this] { ++signOutPresses; });
        alert->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The card is looked up by object name on each call, so geometry read after a resize is
    // current.
    QWidget* card() const { return alert->findChild<QWidget*>(QStringLiteral("iosAlertCard")); }

    QWidget window;
    IosAlert* alert = nullptr;
    QPointer<IosAlert> alive;  // null once the alert deleted itself
    QLabel* message = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* signOut = nullptr;
    int cancelPresses = 0;
    int signOutPresses = 0;
};

TEST_F(IosAlertTest, actionsRunTheirCallbacksAndLeaveTheAlertOpen) {
    // The spy must exist before any press, or an emission would go uncounted.
    QSignalSpy dismissed(alert, &IosAlert::dismissed);
    ASSERT_EQ(window.findChild<QPushButton*>(QStringLiteral("signOutAction")), signOut);
    EXPECT_EQ(cancel->height(), IosAlert::kActionHeight);
    EXPECT_EQ(signOut->height(), IosAlert::kActionHeight);

    QTest::mouseClick(signOut, Qt::LeftButton);
    EXPECT_EQ(signOutPresses, 1);
    EXPECT_EQ(cancelPresses, 0);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(cancelPresses, 1);
    // After two action presses the alert is still shown and never dismissed, so actions do not
    // close it on their own.
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(dismissed.count(), 0);
}

TEST_F(IosAlertTest, pressOutsideTheCardClosesOnce) {
    QSignalSpy dismissed(alert, &IosAlert::dismissed);
    // Point (5, 5) on the alert itself lies on the dimmed backdrop, well away from the centred
    // card.
    QTest::mouseClick(alert, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dismissed.count(), 1);
    // The count is taken again after deletion to prove the deletion does not emit a second
    // dismissal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); })) << "deleted after closing";
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(cancelPresses + signOutPresses, 0);
}

TEST_F(IosAlertTest, closingTwiceDismissesOnce) {
    QSignalSpy dismissed(alert, &IosAlert::dismissed);
    alert->close();
    EXPECT_FALSE(alert->isVisible());
    // A second close on an already closed alert adds no dismissal.
    alert->close();
    EXPECT_EQ(dismissed.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
    EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(IosAlertTest, pressOnTheCardDoesNotClose) {
    QSignalSpy dismissed(alert, &IosAlert::dismissed);
    QWidget* shown = card();
    ASSERT_NE(shown, nullptr);
    // The card's padding, its title and its text.
    QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(4, 4));
    // Presses on the message and the title land on children of the card, not on the backdrop.
    QTest::mouseClick(message, Qt::LeftButton);
    QTest::mouseClick(shown->findChild<QLabel*>(QStringLiteral("iosAlertTitle")), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_TRUE(alert->isVisible());
}

TEST_F(IosAlertTest, actionThatClosesDismissesOnce) {
    QSignalSpy dismissed(alert, &IosAlert::dismissed);
    IosAlert* open = alert;
    // The callback captures the alert pointer by value and closes the alert from inside its own
    // action handler.
    open->addAction(QStringLiteral("Close"), QStringLiteral("closeAction"),
                    [open] { open->close(); });
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("closeAction")),
                      Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
}

TEST_F(IosAlertTest, coversTheWindowAndKeepsTheCardCentred) {
    const auto check = [&] {
        EXPECT_EQ(alert->geometry(), window.rect());
        const QRect shown = card()->geometry();
        EXPECT_NEAR(shown.center().x(), alert->rect().center().x(), 1);
        EXPECT_NEAR(shown.center().y(), alert->rect().center().y(), 1);
        // The card keeps a fixed width of 270 at both window sizes; a tolerance of 0 makes this an
        // exact check.
        EXPECT_NEAR(shown.width(), 270, 0);
        // Both actions side by side, across the whole card, at its bottom.
        EXPECT_EQ(cancel->y(), signOut->y());
        EXPECT_EQ(cancel->geometry().bottom(), shown.height() - 1);
        EXPECT_EQ(cancel->x(), 0);
        EXPECT_EQ(signOut->geometry().right(), shown.width() - 1);
        // For example, if Cancel ends at column 134, Sign out starts at 136 and column 135 holds
        // the divider.
        EXPECT_EQ(signOut->x() - cancel->geometry().right(), 2) << "a 1 px divider between";
    };
    check();
    window.resize(700, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->width() == 700; }));
    // The alert follows the resize first and the card re-centres after it, so both are waited for;
    // a centre past 300 means the card has moved from about 240 to about 350.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card()->geometry().center().x() > 300; }));
    check();
    // Hit-testing near the top-left corner finds the alert, so it is above every other child
    // there.
    EXPECT_EQ(window.childAt(QPoint(3, 3)), alert) << "over everything in the window";
}

TEST_F(IosAlertTest, paintsTheBackdropTheCardAndItsDividers) {
    const QImage painted = testing::paintedImage(*alert);
    // The backdrop is black at alpha 0x66, compared in premultiplied form.
    EXPECT_EQ(painted.pixel(2, 2), qPremultiply(0x66000000u));
    const QRect shown = card()->geometry();
    EXPECT_EQ(painted.pixel(shown.center().x(), shown.top() + 4), 0xFFFFFFFFu);
    // One row above Cancel and 20 px in, mapped from card coordinates to alert coordinates, falls
    // on the horizontal divider.
    const QPoint dividerAbove = card()->mapTo(alert, QPoint(cancel->x() + 20, cancel->y() - 1));
    EXPECT_NE(painted.pixel(dividerAbove), 0xFFFFFFFFu);
    const QPoint betweenActions =
        card()->mapTo(alert, QPoint(cancel->geometry().right() + 1, cancel->y() + 25));
    EXPECT_NE(painted.pixel(betweenActions), 0xFFFFFFFFu);
    EXPECT_EQ(message->alignment(), Qt::AlignCenter);
    EXPECT_EQ(card()->findChild<QLabel*>(QStringLiteral("iosAlertTitle"))->alignment(),
              Qt::AlignCenter);
}

}  // namespace
}  // namespace quillmar::ui
