#pragma once
// A single-line text field with an outlined border and a floating label: the label sits inside
// the field while it is empty and unfocused, and floats onto the top border (smaller) otherwise.
// The label's position and colour animate on focus changes.
//
// The border and the label are painted over QLineEdit's own text drawing; the native frame is
// off and the base colour transparent, so the field shows its parent's background.

#include <QColor>
#include <QLineEdit>
#include <QString>

class QPainter;
class QPropertyAnimation;
class QProxyStyle;

namespace quillmar::ui {

// The decoration of a field: its label and the outline in its two states.
struct TextFieldDecoration {
    QString label;
    qreal cornerRadius = 9;
    QColor enabledBorderColor = QColor::fromRgba(0x61000000);
    qreal enabledBorderWidth = 1.0;
    QColor focusedBorderColor = QColor::fromRgba(0xFF1976D2);
    qreal focusedBorderWidth = 1.5;
};

class OutlinedTextField : public QLineEdit {
    Q_OBJECT
    // 0: label resting inside the field; 1: label floating on the border.
    Q_PROPERTY(qreal labelProgress READ labelProgress WRITE setLabelProgress)

public:
    explicit OutlinedTextField(TextFieldDecoration decoration, QWidget* parent = nullptr);

    const TextFieldDecoration& decoration() const { return decoration_; }
    qreal labelProgress() const { return labelProgress_; }
    void setLabelProgress(qreal progress);

    // The border that is drawn now: width and colour of the enabled or the focused outline.
    QColor currentBorderColor() const;
    qreal currentBorderWidth() const;

    // The mask character in Password echo mode. Qt has no setter for it: this installs a proxy
    // style on the field that answers QStyle::SH_LineEdit_PasswordCharacter with `character`.
    void setPasswordCharacter(QChar character);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateLabelTarget();
    void applyTextMargins();
    int topInset() const;
    QRectF outlineRect() const;
    QRectF labelRect() const;
    void paintOutline(QPainter& painter, const QRectF& label) const;
    void paintLabel(QPainter& painter, const QRectF& label) const;

    TextFieldDecoration decoration_;
    qreal labelProgress_ = 0;
    QPropertyAnimation* labelAnimation_ = nullptr;
    QProxyStyle* passwordStyle_ = nullptr;
};

}  // namespace quillmar::ui
