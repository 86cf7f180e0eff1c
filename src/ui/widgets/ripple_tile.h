#pragma once
// A flat tappable tile of a fixed size: a background colour, an icon painted in its centre and an
// ink ripple that spreads from the press point. The ripple is a transparent-for-mouse overlay
// child whose radius and opacity are animated properties.

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

namespace quillmar::ui {

class RippleTile : public QAbstractButton {
    Q_OBJECT

public:
    RippleTile(QSize size, QColor background, QWidget* parent = nullptr);

    QColor background() const { return background_; }
    void setBackground(QColor color);

    // The centre content: a pixmap (for example a tinted SVG) drawn at its logical size, or a
    // child widget laid out in the centre (the play/pause icon).
    void setCentrePixmap(const QPixmap& pixmap);
    void setCentreWidget(QWidget* widget);

    // The ink colour of the ripple (a translucent tint of the tile's theme colour).
    void setInkColor(QColor color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void centreChild();

    QSize size_;
    QColor background_;
    QPixmap centrePixmap_;
    QWidget* centreWidget_ = nullptr;
    class InkRipple* ripple_ = nullptr;
};

}  // namespace quillmar::ui
