#include "ui/widgets/spinner.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>

namespace quillmar::ui {

namespace {

// One cycle: the head runs ahead (arc grows), then the tail catches up (arc shrinks). Each
// cycle starts where the previous one left the tail, plus a slow turn of the whole circle;
// kCycles cycles advance by a whole number of turns, so the loop repeats without a jump.
constexpr int kCycleMs = 1333;
constexpr int kCycles = 5;
constexpr qreal kMinSweep = 10;
constexpr qreal kMaxSweep = 280;
constexpr qreal kTurnPerCycle = 18;
static_assert(static_cast<int>((kMaxSweep - kMinSweep + kTurnPerCycle) * kCycles) % 360 == 0);

struct Arc {
    qreal start;  // degrees, clockwise from 12 o'clock
    qreal sweep;
};

Arc arcAt(qreal phase) {
    static const QEasingCurve ease(QEasingCurve::InOutCubic);
    const qreal cycles = phase * kCycles;
    const qreal index = std::floor(cycles);
    const qreal within = cycles - index;
    const qreal travel = kMaxSweep - kMinSweep;
    const qreal head = within < 0.5 ? ease.valueForProgress(within * 2) * travel : travel;
    const qreal tail = within < 0.5 ? 0 : ease.valueForProgress((within - 0.5) * 2) * travel;
    return {cycles * kTurnPerCycle + index * travel + tail, kMinSweep + head - tail};
}

}  // namespace

Spinner::Spinner(int diameter, QColor color, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), color_(color), strokeWidth_(strokeWidth) {
    setFixedSize(diameter, diameter);
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(kCycleMs * kCycles);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        phase_ = value.toReal();
        update();
    });
}

bool Spinner::isSpinning() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, strokeWidth_);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const qreal half = strokeWidth_ / 2;
    const QRectF circle = QRectF(rect()).adjusted(half, half, -half, -half);
    const Arc arc = arcAt(phase_);
    // drawArc counts in 1/16 degree, counter-clockwise from 3 o'clock.
    const int start = qRound((90 - arc.start) * 16);
    const int span = qRound(-arc.sweep * 16);
    painter.drawArc(circle, start, span);
}

// The loop runs only while someone can see it: a hidden spinner costs no timer wake-ups.
void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    animation_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    animation_->stop();
}

}  // namespace quillmar::ui
