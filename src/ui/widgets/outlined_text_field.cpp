#include "ui/widgets/outlined_text_field.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QtMath>

#include "ui/widgets/animations.h"
#include "ui/widgets/pixel_font.h"

namespace quillmar::ui {

namespace {

constexpr int kTextPixelSize = 16;
constexpr int kMinimumHeight = 56;
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 14;
// QLineEdit keeps this much room between its text margin and the first character.
constexpr int kLineEditInnerMargin = 2;
// Room kept free of the outline on each side of the floating label.
constexpr qreal kGapPadding = 4;
constexpr qreal kFloatingScale = 0.75;
constexpr int kLabelDurationMs = 167;
const QColor kLabelColor = QColor::fromRgba(0x99000000);
const QColor kDisabledColor = QColor::fromRgba(0x61000000);
const QColor kDisabledBorderColor = QColor::fromRgba(0x1F000000);

class PasswordCharacterStyle : public QProxyStyle {
public:
    PasswordCharacterStyle(QStyle* base, QChar character)
        : QProxyStyle(base), character_(character) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) {
            return character_.unicode();
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar character_;
};

}  // namespace

OutlinedTextField::OutlinedTextField(TextFieldDecoration decoration, QWidget* parent)
    : QLineEdit(parent), decoration_(std::move(decoration)) {
    setFrame(false);
    QPalette transparentBase = palette();
    transparentBase.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparentBase);
    setFont(pixelFont(font(), kTextPixelSize));
    labelAnimation_ = new QPropertyAnimation(this, "labelProgress", this);
    labelAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(this, &QLineEdit::textChanged, this, &OutlinedTextField::updateLabelTarget);
    applyTextMargins();
}

void OutlinedTextField::setLabelProgress(qreal progress) {
    labelProgress_ = qBound<qreal>(0, progress, 1);
    update();
}

QColor OutlinedTextField::currentBorderColor() const {
    if (!isEnabled()) {
        return kDisabledBorderColor;
    }
    return hasFocus() ? decoration_.focusedBorderColor : decoration_.enabledBorderColor;
}

qreal OutlinedTextField::currentBorderWidth() const {
    return isEnabled() && hasFocus() ? decoration_.focusedBorderWidth
                                     : decoration_.enabledBorderWidth;
}

void OutlinedTextField::setPasswordCharacter(QChar character) {
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    auto* style = new PasswordCharacterStyle(base, character);
    // The widget does not own its style: parenting ties the proxy's life to the field's.
    style->setParent(this);
    setStyle(style);
    delete passwordStyle_;
    passwordStyle_ = style;
}

QSize OutlinedTextField::sizeHint() const {
    const int height =
        qMax(kMinimumHeight, topInset() + fontMetrics().height() + 2 * kVerticalPadding);
    return {QLineEdit::sizeHint().width(), height};
}

QSize OutlinedTextField::minimumSizeHint() const {
    return {QLineEdit::minimumSizeHint().width(), sizeHint().height()};
}

void OutlinedTextField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF label = labelRect();
    paintOutline(painter, label);
    paintLabel(painter, label);
}

void OutlinedTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    updateLabelTarget();
    update();
}

void OutlinedTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    updateLabelTarget();
    update();
}

void OutlinedTextField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
            applyTextMargins();
            updateGeometry();
            break;
        case QEvent::PaletteChange:
        case QEvent::EnabledChange:
            update();
            break;
        default:
            break;
    }
}

void OutlinedTextField::updateLabelTarget() {
    const qreal target = hasFocus() || !text().isEmpty() ? 1.0 : 0.0;
    const bool running = labelAnimation_->state() == QAbstractAnimation::Running;
    const bool heading = running && labelAnimation_->endValue().toReal() == target;
    // A move under way is left alone, unless animations were turned off meanwhile.
    if ((heading && animationsEnabled()) || (!running && labelProgress_ == target)) {
        return;
    }
    animateProperty(labelAnimation_, target, kLabelDurationMs);
}

void OutlinedTextField::applyTextMargins() {
    const int side = kHorizontalPadding - kLineEditInnerMargin;
    setTextMargins(side, topInset(), side, 0);
}

// The floating label is centred on the top border line, so the outline starts half a floating
// label below the widget's top edge.
int OutlinedTextField::topInset() const {
    return qCeil(fontMetrics().height() * kFloatingScale / 2);
}

QRectF OutlinedTextField::outlineRect() const {
    const qreal half = currentBorderWidth() / 2;
    return QRectF(0, topInset(), width(), height() - topInset()).adjusted(half, half, -half, -half);
}

// The label's box at the current progress, in widget coordinates, already scaled.
QRectF OutlinedTextField::labelRect() const {
    const QFontMetricsF metrics(font());
    const qreal scale = 1 - (1 - kFloatingScale) * labelProgress_;
    const QSizeF size(metrics.horizontalAdvance(decoration_.label) * scale,
                      metrics.height() * scale);
    const QRectF outline = outlineRect();
    const qreal restingCentre = outline.center().y();
    const qreal floatingCentre = outline.top();
    const qreal centreY = restingCentre + (floatingCentre - restingCentre) * labelProgress_;
    return {QPointF(kHorizontalPadding, centreY - size.height() / 2), size};
}

void OutlinedTextField::paintOutline(QPainter& painter, const QRectF& label) const {
    painter.save();
    if (!decoration_.label.isEmpty() && labelProgress_ > 0) {
        const qreal gapWidth = (label.width() + 2 * kGapPadding) * labelProgress_;
        const QRectF gap(label.left() - kGapPadding, 0, gapWidth, 2 * topInset() + 1);
        QRegion visible(rect());
        visible -= gap.toAlignedRect();
        painter.setClipRegion(visible);
    }
    painter.setPen(QPen(currentBorderColor(), currentBorderWidth()));
    painter.setBrush(Qt::NoBrush);
    const qreal radius = decoration_.cornerRadius;
    painter.drawRoundedRect(outlineRect(), radius, radius);
    painter.restore();
}

void OutlinedTextField::paintLabel(QPainter& painter, const QRectF& label) const {
    if (decoration_.label.isEmpty()) {
        return;
    }
    QColor color = hasFocus() ? decoration_.focusedBorderColor : kLabelColor;
    if (!isEnabled()) {
        color = kDisabledColor;
    }
    const qreal scale = label.height() / QFontMetricsF(font()).height();
    painter.save();
    painter.setPen(color);
    painter.setFont(font());
    painter.translate(label.topLeft());
    painter.scale(scale, scale);
    painter.drawText(QRectF(QPointF(0, 0), label.size() / scale),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, decoration_.label);
    painter.restore();
}

}  // namespace quillmar::ui
