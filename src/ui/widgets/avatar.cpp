#include "ui/widgets/avatar.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace quillmar::ui {

namespace {

// The largest centred square of `image`.
QImage centreSquare(const QImage& image) {
    const int side = qMin(image.width(), image.height());
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

// The picture inside an antialiased circle filling `pixels` x `pixels`, transparent outside.
QImage roundPicture(const QImage& image, int pixels) {
    QImage round(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(0, 0, pixels, pixels));
    // The circle's coverage becomes the picture's alpha: its edge stays smooth.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.drawImage(QRectF(0, 0, pixels, pixels), centreSquare(image));
    return round;
}

}  // namespace

Avatar::Avatar(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
}

bool Avatar::setImageData(const QByteArray& encoded) {
    image_ = QImage::fromData(encoded);
    cache_ = QPixmap();
    update();
    return !image_.isNull();
}

void Avatar::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    if (cache_.isNull() || cache_.devicePixelRatio() != ratio) {
        cache_ = QPixmap::fromImage(roundPicture(image_, qRound(diameter_ * ratio)));
        cache_.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawPixmap(QRectF(0, 0, diameter_, diameter_), cache_, cache_.rect());
}

// The picture itself follows the device-pixel ratio in paintEvent; palette and style changes only
// ask for a repaint.
void Avatar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        update();
    }
}

}  // namespace quillmar::ui
