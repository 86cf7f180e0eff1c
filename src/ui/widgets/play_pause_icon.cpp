#include "ui/widgets/play_pause_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <array>

#include "ui/widgets/animations.h"

namespace quillmar::ui {

namespace {

using Quad = std::array<QPointF, 4>;

// Both symbols as two quads in a unit square, corner for corner: the play triangle is cut at
// x = 0.55 into a trapezoid and a triangle (a quad with two equal corners); each pause bar
// morphs into one of the two halves.
constexpr qreal kTop = 0.15;
constexpr qreal kBottom = 0.85;
constexpr qreal kCut = 0.55;
constexpr qreal kCutTop = 0.325;  // the triangle's upper edge at x = kCut
constexpr qreal kCutBottom = 0.675;

constexpr std::array<Quad, 2> kPlay = {{
    {QPointF(0.25, kTop), QPointF(kCut, kCutTop), QPointF(kCut, kCutBottom),
     QPointF(0.25, kBottom)},
    {QPointF(kCut, kCutTop), QPointF(0.85, 0.5), QPointF(0.85, 0.5), QPointF(kCut, kCutBottom)},
}};
constexpr std::array<Quad, 2> kPause = {{
    {QPointF(0.2, kTop), QPointF(0.4, kTop), QPointF(0.4, kBottom), QPointF(0.2, kBottom)},
    {QPointF(0.6, kTop), QPointF(0.8, kTop), QPointF(0.8, kBottom), QPointF(0.6, kBottom)},
}};

QPainterPath morph(qreal progress, qreal size) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (size_t shape = 0; shape < kPlay.size(); ++shape) {
        QPolygonF polygon;
        for (size_t corner = 0; corner < 4; ++corner) {
            const QPointF from = kPlay[shape][corner];
            const QPointF to = kPause[shape][corner];
            polygon << (from + (to - from) * progress) * size;
        }
        path.addPolygon(polygon);
        path.closeSubpath();
    }
    return path;
}

}  // namespace

PlayPauseIcon::PlayPauseIcon(int size, QColor color, QWidget* parent)
    : QWidget(parent), size_(size), color_(color) {
    setFixedSize(size, size);
    animation_ = new QPropertyAnimation(this, "progress", this);
    animation_->setEasingCurve(QEasingCurve::Linear);
}

void PlayPauseIcon::setProgress(qreal progress) {
    progress_ = qBound<qreal>(0, progress, 1);
    update();
}

void PlayPauseIcon::setColor(QColor color) {
    color_ = color;
    update();
}

// The morph runs at one speed, a whole morph taking kDurationMs: a reversal half-way takes half
// of it to come back.
void PlayPauseIcon::setPlaying(bool playing) {
    playing_ = playing;
    const qreal target = playing ? 1.0 : 0.0;
    const int duration = qRound(kDurationMs * std::abs(target - progress_));
    animateProperty(animation_, target, duration);
}

bool PlayPauseIcon::isAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void PlayPauseIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawPath(morph(progress_, size_));
}

}  // namespace quillmar::ui
