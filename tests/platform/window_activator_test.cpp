// Window activation with real widgets on the offscreen platform.

#include "platform/window_activator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace quillmar {
namespace {

// Upper limit for activation waits, because activation can arrive after the call that asks for it
// returns.
constexpr int kWaitMs = 5000;

// The window starts minimised; show must clear that state both on the widget and on its QWindow,
// make the window visible and make it the active window.
TEST(WindowActivator, showRestoresAMinimisedWindow) {
    QWidget window;
    window.resize(200, 100);
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());

    createWindowActivator()->show(window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowHandle()->windowStates().testFlag(Qt::WindowMinimized));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, kWaitMs));
}

// The widget has never been shown, so show alone must display it and activate it.
TEST(WindowActivator, showsAHiddenWindow) {
    QWidget window;
    createWindowActivator()->show(window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, kWaitMs));
}

// `second` held the focus before another window became active. After focus(window), the window
// should be active again with the focus back on `second`, not on the first field.
TEST(WindowActivator, focusMovesToTheWindowAndItsField) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    second->setFocus();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, kWaitMs));

    createWindowActivator()->focus(window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, kWaitMs));
    EXPECT_EQ(QApplication::focusWidget(), second);
}

// When no child has held the focus, the window itself should become the focus widget.
TEST(WindowActivator, focusWithoutAFocusedChildFocusesTheWindow) {
    QWidget window;
    window.show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, kWaitMs));

    createWindowActivator()->focus(window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, kWaitMs));
    EXPECT_EQ(QApplication::focusWidget(), &window);
}

}  // namespace
}  // namespace quillmar
