#pragma once
// Helpers for tests of the painted widgets: a shown, active top-level window, the animation
// switch restored after a test, and pixel reads of a widget's own painting.

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include "ui/widgets/animations.h"

namespace quillmar::ui::testing {

// Sets the animation switch for one test and puts the previous value back.
class AnimationsSwitch {
public:
    explicit AnimationsSwitch(bool enabled) : previous_(animationsEnabled()) {
        setAnimationsEnabled(enabled);
    }
    ~AnimationsSwitch() { setAnimationsEnabled(previous_); }
    AnimationsSwitch(const AnimationsSwitch&) = delete;
    AnimationsSwitch& operator=(const AnimationsSwitch&) = delete;

private:
    bool previous_;
};

// Shows `window` at `size` and waits until it is the active window, so focus can move in it.
inline bool showActive(QWidget& window, QSize size = {400, 300}) {
    window.resize(size);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// What the widget paints by itself, at device-pixel ratio 1, over transparency.
inline QImage paintedImage(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace quillmar::ui::testing
