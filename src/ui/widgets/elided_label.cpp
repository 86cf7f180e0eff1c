#include "ui/widgets/elided_label.h"

#include <QEvent>
#include <QTextDocument>

#include "ui/widgets/display_text.h"

namespace quillmar::ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The width comes from the layout, never from the text: a long name must not widen the row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = displayText(text, kMaxChars);
    setAccessibleName(full_);
    elide();
}

// One line, measured as QLabel measures its text, whatever part of it is shown; the width the
// whole text would take.
QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QRect line =
        full_.isEmpty() ? QRect(0, 0, 0, fontMetrics().height())
                        : fontMetrics().boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX),
                                                     Qt::AlignLeft | Qt::TextSingleLine, full_);
    return {fontMetrics().horizontalAdvance(full_) + margins.left() + margins.right(),
            line.height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        elide();
    }
}

void ElidedLabel::elide() {
    const int width = contentsRect().width();
    const QString shown =
        width > 0 ? fontMetrics().elidedText(full_, Qt::ElideRight, width) : full_;
    if (shown != text()) {
        QLabel::setText(shown);
    }
    // A tooltip is read as rich text when it looks like markup: escaped, it shows the characters.
    setToolTip(shown == full_ ? QString() : Qt::convertFromPlainText(full_, Qt::WhiteSpaceNormal));
}

}  // namespace quillmar::ui
