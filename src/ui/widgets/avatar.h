#pragma once
// A round picture of a fixed diameter over a transparent background; empty until a picture is
// set, and empty again when the picture cannot be decoded.
//
// The bytes come from the server (up to 8 MiB), so they are decoded off the UI thread by
// roundPicture, which reads PNG and JPEG only and refuses absurd dimensions before it reads a
// pixel; the widget receives only the small round image.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QWidget>

namespace quillmar::ui {

// The largest side a photo may have: far more than any avatar needs, small enough that decoding
// it costs no more than 64 MiB.
inline constexpr int kMaxPictureSide = 4096;

// The centre square of the PNG or JPEG picture in `encoded`, scaled to `pixels` x `pixels` and
// cut to a circle (antialiased, transparent outside). Null for anything else: another format
// (even one Qt could read), damaged bytes, or a side over kMaxPictureSide. Safe on any thread.
QImage roundPicture(const QByteArray& encoded, int pixels);

class Avatar : public QWidget {
    Q_OBJECT

public:
    explicit Avatar(int diameter, QWidget* parent = nullptr);

    // The size, in device pixels, a picture for this avatar is made at (roundPicture's `pixels`).
    int devicePixels() const;

    // A picture made by roundPicture; a null image leaves the circle empty.
    void setPicture(const QImage& round);
    bool hasImage() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_;
    QImage picture_;
};

}  // namespace quillmar::ui
