#pragma once
// A round picture of a fixed diameter over a transparent background; empty until a picture is
// set, and empty again when the picture cannot be decoded.

#include <QImage>
#include <QWidget>

namespace quillmar::ui {

class Avatar : public QWidget {
    Q_OBJECT

public:
    explicit Avatar(int diameter, QWidget* parent = nullptr);

    // Encoded image bytes (PNG, JPEG, ...); false when they are no image (the circle stays empty).
    bool setImageData(const QByteArray& encoded);
    bool hasImage() const { return !image_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int diameter_;
    QImage image_;
    QPixmap cache_;
};

}  // namespace quillmar::ui
