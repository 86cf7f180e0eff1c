#include "ui/widgets/message_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

#include "ui/widgets/animations.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/pixel_font.h"

namespace quillmar::ui {

namespace {
constexpr int kBarTextPixelSize = 16;
constexpr int kBarHorizontalPadding = 16;
constexpr int kBarVerticalPadding = 14;
// Far more than any of the client's own messages; a server's text beyond it is cut.
constexpr qsizetype kMaxMessageChars = 300;
const QColor kBarBackground = QColor::fromRgba(0xFF323232);
const QColor kBarText = QColor::fromRgba(0xFFFFFFFF);
}  // namespace

MessageBar::MessageBar(QWidget* parent) : QWidget(parent) {
    Q_ASSERT(parent != nullptr);
    setObjectName(QStringLiteral("snack"));
    hide();

    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("snackText"));
    // Messages can carry a server's own text: shown as the characters it is.
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setFont(pixelFont(label_->font(), kBarTextPixelSize, QFont::Medium));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, kBarText);
    label_->setPalette(palette);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kBarHorizontalPadding, kBarVerticalPadding, kBarHorizontalPadding,
                               kBarVerticalPadding);
    layout->addWidget(label_);

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(kDisplayMs);
    connect(timer_, &QTimer::timeout, this, &MessageBar::finishCurrent);
    animation_ = new QPropertyAnimation(this, "reveal", this);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QPropertyAnimation::finished, this, &MessageBar::slideFinished);

    parent->installEventFilter(this);
}

void MessageBar::snack(const QString& message) {
    queue_.enqueue(displayText(message, kMaxMessageChars));
    if (!showing_) {
        showNext();
    }
}

QString MessageBar::currentMessage() const {
    return showing_ ? label_->text() : QString();
}

void MessageBar::setReveal(qreal reveal) {
    reveal_ = reveal;
    place();
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            place();
        } else if (event->type() == QEvent::ChildAdded &&
                   static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
            // A widget added later would stack above the bar.
            raise();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MessageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBarBackground);
}

// The display time starts when the message is shown; the slide in runs within it.
void MessageBar::showNext() {
    if (queue_.isEmpty()) {
        showing_ = false;
        label_->clear();
        hide();
        return;
    }
    showing_ = true;
    label_->setText(queue_.dequeue());
    setReveal(0);
    show();
    raise();
    animateProperty(animation_, 1.0, kSlideMs);
    timer_->start();
    Q_EMIT messageShown(label_->text());
}

void MessageBar::finishCurrent() {
    if (!animateProperty(animation_, 0.0, kSlideMs)) {
        showNext();
    }
}

void MessageBar::slideFinished() {
    if (reveal_ == 0) {
        showNext();
    }
}

// Full width at the bottom of the parent, as tall as the wrapped text needs (never taller than
// the parent); `reveal` moves it up from below the bottom edge.
void MessageBar::place() {
    QWidget* window = parentWidget();
    const int width = window->width();
    const int wanted = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                     : layout()->totalSizeHint().height();
    const int height = qMin(wanted, window->height());
    const int top = window->height() - qRound(height * reveal_);
    setGeometry(0, top, width, height);
}

}  // namespace quillmar::ui
