#pragma once
// An indeterminate circular progress indicator: an arc that turns and grows and shrinks. It
// animates only while shown.

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace quillmar::ui {

class Spinner : public QWidget {
    Q_OBJECT

public:
    // `diameter` in logical pixels; the widget has that fixed size.
    explicit Spinner(int diameter, QColor color, qreal strokeWidth = 4, QWidget* parent = nullptr);

    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    qreal strokeWidth_;
    QVariantAnimation* animation_ = nullptr;
    qreal phase_ = 0;
};

}  // namespace quillmar::ui
