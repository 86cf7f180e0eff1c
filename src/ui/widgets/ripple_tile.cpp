#include "ui/widgets/ripple_tile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QtMath>

#include "ui/widgets/animations.h"

namespace quillmar::ui {

namespace {
constexpr int kSpreadMs = 300;
constexpr int kFadeMs = 300;
const QColor kDefaultInk = QColor::fromRgba(0x1F000000);
}  // namespace

// The ink overlay: covers the tile, lets every mouse event through to it, and paints one circle
// of ink whose radius and opacity are animated.
class InkRipple : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius)
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    explicit InkRipple(QWidget* parent)
        : QWidget(parent),
          spread_(new QPropertyAnimation(this, "radius", this)),
          fade_(new QPropertyAnimation(this, "opacity", this)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        spread_->setEasingCurve(QEasingCurve::OutCubic);
    }

    qreal radius() const { return radius_; }
    void setRadius(qreal radius) {
        radius_ = radius;
        update();
    }
    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity) {
        opacity_ = opacity;
        update();
    }
    void setInk(QColor ink) {
        ink_ = ink;
        update();
    }

    // A new ripple from `centre`, growing until it covers the whole tile.
    void spread(QPointF centre) {
        centre_ = centre;
        fade_->stop();
        setOpacity(1);
        setRadius(0);
        animateProperty(spread_, farthestCorner(centre), kSpreadMs);
    }

    void fade() { animateProperty(fade_, 0.0, kFadeMs); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (opacity_ <= 0 || radius_ <= 0) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity_);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink_);
        painter.drawEllipse(centre_, radius_, radius_);
    }

private:
    qreal farthestCorner(QPointF from) const {
        const qreal dx = qMax(from.x(), width() - from.x());
        const qreal dy = qMax(from.y(), height() - from.y());
        return std::hypot(dx, dy);
    }

    QPropertyAnimation* spread_;
    QPropertyAnimation* fade_;
    QColor ink_ = kDefaultInk;
    QPointF centre_;
    qreal radius_ = 0;
    qreal opacity_ = 0;
};

RippleTile::RippleTile(QSize size, QColor background, QWidget* parent)
    : QAbstractButton(parent), size_(size), background_(background) {
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    ripple_ = new InkRipple(this);
    ripple_->setGeometry(rect());
    connect(this, &QAbstractButton::released, ripple_, &InkRipple::fade);
}

void RippleTile::setBackground(QColor color) {
    background_ = color;
    update();
}

void RippleTile::setCentrePixmap(const QPixmap& pixmap) {
    centrePixmap_ = pixmap;
    update();
}

// The tile owns its centre widget: a replaced one goes away with the change.
void RippleTile::setCentreWidget(QWidget* widget) {
    if (centreWidget_ != nullptr && centreWidget_ != widget) {
        centreWidget_->deleteLater();
    }
    centreWidget_ = widget;
    if (widget == nullptr) {
        return;
    }
    // The tile takes the clicks; the widget in its centre only shows.
    widget->setParent(this);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    centreChild();
    widget->show();
    ripple_->raise();
}

void RippleTile::setInkColor(QColor color) {
    ripple_->setInk(color);
}

QSize RippleTile::sizeHint() const {
    return size_;
}

void RippleTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (centrePixmap_.isNull()) {
        return;
    }
    const QSizeF logical = centrePixmap_.deviceIndependentSize();
    const QPointF topLeft =
        QRectF(rect()).center() - QPointF(logical.width(), logical.height()) / 2;
    painter.drawPixmap(QRectF(topLeft, logical), centrePixmap_, centrePixmap_.rect());
}

void RippleTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        ripple_->spread(event->position());
    }
    QAbstractButton::mousePressEvent(event);
}

void RippleTile::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    ripple_->setGeometry(rect());
    centreChild();
}

void RippleTile::centreChild() {
    if (centreWidget_ != nullptr) {
        centreWidget_->move((width() - centreWidget_->width()) / 2,
                            (height() - centreWidget_->height()) / 2);
    }
}

}  // namespace quillmar::ui

#include "ripple_tile.moc"
