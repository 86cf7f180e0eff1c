// The avatar: the picture's centre square inside a circle, transparent around it; nothing at all
// when the bytes are no PNG or JPEG picture of a sane size, including after a good picture.

#include "ui/widgets/avatar.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QtEndian>

#include "widget_test_support.h"

namespace quillmar::ui {
namespace {

// 60 x 30: a blue band on the left, red in the middle 30 x 30, green on the right.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray encodedPicture() {
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 15; ++x) {
            image.setPixel(x, y, qRgb(0, 0, 255));
            image.setPixel(59 - x, y, qRgb(0, 255, 0));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool allTransparent(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return false;
            }
        }
    }
    return true;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

// A PNG chunk: length, type, data, CRC over type and data.
QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), chunk.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(body), crc.data());
    return chunk + body + crc;
}

// A whole, valid one-bit grey PNG of `size`: a few kilobytes however large it claims to be.
QByteArray blankPng(QSize size) {
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(size.width()), header.data());
    qToBigEndian<quint32>(static_cast<quint32>(size.height()), header.data() + 4);
    header[8] = 1;  // bit depth; colour type 0 (grey), no interlace
    const qsizetype rowBytes = 1 + (size.width() + 7) / 8;
    const QByteArray zlibStream = qCompress(QByteArray(rowBytes * size.height(), '\0')).mid(4);
    return QByteArrayLiteral("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) +
           pngChunk("IDAT", zlibStream) + pngChunk("IEND", {});
}

void show(Avatar& avatar, const QByteArray& bytes) {
    avatar.setPicture(roundPicture(bytes, avatar.devicePixels()));
}

TEST(Avatar, showsTheCentreSquareInACircle) {
    Avatar avatar(40);
    EXPECT_EQ(avatar.size(), QSize(40, 40));
    const QImage picture = roundPicture(encodedPicture(), avatar.devicePixels());
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(40, 40)) << "decoded to the avatar's size, not the photo's";
    avatar.setPicture(picture);
    EXPECT_TRUE(avatar.hasImage());
    const QImage painted = testing::paintedImage(avatar);
    for (const QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 39), QPoint(39, 39),
                                QPoint(4, 4), QPoint(35, 35)}) {
        EXPECT_EQ(qAlpha(painted.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(painted.pixel(20, 20), qRgb(255, 0, 0));
    // On the circle's left and right edges there is still the red middle, not the side bands.
    EXPECT_EQ(painted.pixel(2, 20), qRgb(255, 0, 0));
    EXPECT_EQ(painted.pixel(37, 20), qRgb(255, 0, 0));
    // The edge is smooth: some pixels are partly covered.
    int partial = 0;
    for (int x = 0; x < 40; ++x) {
        const int alpha = qAlpha(painted.pixel(x, 6));
        partial += alpha > 0 && alpha < 255;
    }
    EXPECT_GT(partial, 0);
}

TEST(Avatar, bytesThatAreNoImageLeaveItEmpty) {
    Avatar avatar(40);
    EXPECT_FALSE(avatar.hasImage());
    EXPECT_TRUE(allTransparent(testing::paintedImage(avatar)));

    show(avatar, QByteArrayLiteral("\x89PNG but not really"));
    EXPECT_FALSE(avatar.hasImage());
    EXPECT_TRUE(allTransparent(testing::paintedImage(avatar)));

    show(avatar, encodedPicture());
    ASSERT_TRUE(avatar.hasImage());
    show(avatar, QByteArray());
    EXPECT_FALSE(avatar.hasImage());
    EXPECT_TRUE(allTransparent(testing::paintedImage(avatar))) << "the old picture is gone";
}

// Pictures Qt itself would read, but in formats a photo from the server must not come in (each
// handled by another plugin): none of them is decoded.
TEST(Avatar, onlyPngAndJpegAreRead) {
    QImage red(30, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    const struct {
        const char* name;
        QByteArray bytes;
        bool qtReadsIt;
    } refused[] = {
        {"GIF",
         QByteArray::fromBase64("R0lGODlhAQABAIAAAP8AAAAAACH5BAAAAAAALAAAAAABAAEAAAICRAEAOw=="),
         true},
        {"BMP", encoded(red, "BMP"), true},
        {"SVG",
         QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"30\">"
                           "<rect width=\"30\" height=\"30\" fill=\"red\"/></svg>"),
         true},
        {"XPM", encoded(red, "XPM"), true},
        {"PPM", encoded(red, "PPM"), true},
        {"BMP behind a PNG signature", QByteArrayLiteral("\x89PNG\r\n\x1a\n") + encoded(red, "BMP"),
         false},
    };
    for (const auto& payload : refused) {
        SCOPED_TRACE(payload.name);
        if (payload.qtReadsIt) {
            ASSERT_FALSE(QImage::fromData(payload.bytes).isNull()) << "not a picture to Qt";
        }
        EXPECT_TRUE(roundPicture(payload.bytes, 40).isNull());
    }
    for (const char* format : {"PNG", "JPEG"}) {
        SCOPED_TRACE(format);
        const QImage picture = roundPicture(encoded(red, format), 40);
        ASSERT_FALSE(picture.isNull());
        const QRgb middle = picture.pixel(20, 20);
        EXPECT_GT(qRed(middle), 240);
        EXPECT_LT(qGreen(middle) + qBlue(middle), 30);
    }
}

// The size in the header decides before a pixel is read: one side over 4096 is refused, however
// small the file.
TEST(Avatar, picturesTooLargeAreRefusedByTheirHeader) {
    EXPECT_FALSE(roundPicture(blankPng(QSize(64, 48)), 40).isNull()) << "the generator works";
    for (const QSize size : {QSize(4097, 4097), QSize(4097, 1), QSize(1, 4097)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        const QByteArray bytes = blankPng(size);
        ASSERT_LT(bytes.size(), 200'000);
        EXPECT_TRUE(roundPicture(bytes, 40).isNull());
    }
}

}  // namespace
}  // namespace quillmar::ui
