#include "ui/widgets/banner.h"

#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

#include "ui/widgets/animations.h"

namespace quillmar::ui {

Banner::Banner(const QString& text, QColor background, QColor foreground, int openHeight,
               QWidget* parent)
    : QWidget(parent), background_(background), openHeight_(openHeight) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label_ = new QLabel(text, this);
    label_->setObjectName(QStringLiteral("bannerText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, foreground);
    label_->setPalette(palette);
    animation_ = new QPropertyAnimation(this, "barHeight", this);
    animation_->setEasingCurve(easingCurve());
    setBarHeight(0);
}

QEasingCurve Banner::easingCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The spline starts at (0, 0) by itself; the segment ends at (1, 1).
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1, 1));
    return curve;
}

// A reversal starts from the height reached, and takes the full duration again.
void Banner::setOpen(bool open) {
    open_ = open;
    animateProperty(animation_, open ? openHeight_ : 0, kDurationMs);
}

// Closed, the bar is hidden as well, so a layout gives it no spacing either.
void Banner::setBarHeight(int height) {
    barHeight_ = qMax(0, height);
    setFixedHeight(barHeight_);
    setVisible(barHeight_ > 0);
}

QSize Banner::sizeHint() const {
    return {label_->sizeHint().width(), barHeight_};
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
}

// The text keeps the place it has in the open bar, centred on the bar as it grows, so it
// slides into view rather than being squeezed.
void Banner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    label_->setGeometry(0, (height() - openHeight_) / 2, width(), openHeight_);
}

}  // namespace quillmar::ui
