#pragma once
// A full-width coloured bar with a centred text whose height animates between 0 and its open
// height, over 600 ms on the standard ease curve (cubic Bezier (0.25, 0.1), (0.25, 1.0)); the
// layout below gives up and regains the space as it moves.

#include <QColor>
#include <QEasingCurve>
#include <QString>
#include <QWidget>

class QLabel;
class QPropertyAnimation;

namespace quillmar::ui {

class Banner : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int barHeight READ barHeight WRITE setBarHeight)

public:
    static constexpr int kDurationMs = 600;

    // The curve the height moves on.
    static QEasingCurve easingCurve();

    Banner(const QString& text, QColor background, QColor foreground, int openHeight,
           QWidget* parent = nullptr);

    // Grows to the open height (true) or shrinks to nothing (false), from the current height.
    void setOpen(bool open);
    bool isOpen() const { return open_; }

    int barHeight() const { return barHeight_; }
    void setBarHeight(int height);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor background_;
    int openHeight_;
    int barHeight_ = 0;
    bool open_ = false;
    QLabel* label_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
};

}  // namespace quillmar::ui
