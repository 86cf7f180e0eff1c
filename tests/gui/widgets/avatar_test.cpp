// The avatar: the picture's centre square inside a circle, transparent around it; nothing at all
// when the bytes are no image, including after a good picture.

#include "ui/widgets/avatar.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include "widget_test_support.h"

namespace quillmar::ui {
namespace {

// 60 x 30: a blue band on the left, red in the middle 30 x 30, green on the right.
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

TEST(Avatar, showsTheCentreSquareInACircle) {
    Avatar avatar(40);
    EXPECT_EQ(avatar.size(), QSize(40, 40));
    ASSERT_TRUE(avatar.setImageData(encodedPicture()));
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

    EXPECT_FALSE(avatar.setImageData(QByteArrayLiteral("\x89PNG but not really")));
    EXPECT_FALSE(avatar.hasImage());
    EXPECT_TRUE(allTransparent(testing::paintedImage(avatar)));

    ASSERT_TRUE(avatar.setImageData(encodedPicture()));
    EXPECT_FALSE(avatar.setImageData(QByteArray()));
    EXPECT_FALSE(avatar.hasImage());
    EXPECT_TRUE(allTransparent(testing::paintedImage(avatar))) << "the old picture is gone";
}

}  // namespace
}  // namespace quillmar::ui
