#include "ui/widgets/avatar.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace quillmar::ui {

namespace {

// The format named by the bytes' own signature; only these two are read. Giving QImageReader the
// format (with detection off) keeps every other plugin (SVG, GIF, BMP, XPM, ...) from claiming
// bytes that a server sent.
QByteArray pictureFormat(const QByteArray& encoded) {
    if (encoded.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n"))) {
        return QByteArrayLiteral("png");
    }
    if (encoded.startsWith(QByteArrayLiteral("\xFF\xD8\xFF"))) {
        return QByteArrayLiteral("jpeg");
    }
    return {};
}

// The picture inside an antialiased circle filling `pixels` x `pixels`, transparent outside.
QImage inCircle(const QImage& square, int pixels) {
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
    painter.drawImage(QRectF(0, 0, pixels, pixels), square);
    return round;
}

}  // namespace

QImage roundPicture(const QByteArray& encoded, int pixels) {
    const QByteArray format = pictureFormat(encoded);
    if (format.isEmpty() || pixels <= 0) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // The header alone gives the size: nothing is allocated for a picture that is too large.
    const QSize size = reader.size();
    if (!reader.canRead() || reader.format() != format || !size.isValid() ||
        size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
        return {};
    }
    const int side = qMin(size.width(), size.height());
    reader.setClipRect(QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side));
    // JPEG scales while decoding; for PNG the reader scales the decoded square.
    reader.setScaledSize(QSize(pixels, pixels));
    const QImage square = reader.read();
    if (square.isNull()) {
        return {};
    }
    return inCircle(square, pixels);
}

Avatar::Avatar(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
}

int Avatar::devicePixels() const {
    return qRound(diameter_ * devicePixelRatioF());
}

void Avatar::setPicture(const QImage& round) {
    picture_ = round;
    update();
}

// The picture was made for the ratio at the time; on another screen it is scaled to the circle.
void Avatar::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, diameter_, diameter_), picture_);
}

}  // namespace quillmar::ui
