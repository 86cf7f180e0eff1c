#include "ui/widgets/ios_alert.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/widgets/pixel_font.h"

namespace quillmar::ui {

namespace {

constexpr int kCardWidth = 270;
constexpr qreal kCardRadius = 14;
constexpr int kTitlePixelSize = 17;
constexpr int kContentPixelSize = 13;
constexpr int kActionPixelSize = 17;
const QColor kBackdrop = QColor::fromRgba(0x66000000);
const QColor kCard = QColor::fromRgba(0xFFFFFFFF);
const QColor kDivider = QColor::fromRgba(0x4D3C3C43);
const QColor kActionText = QColor::fromRgba(0xFF007AFF);
const QColor kActionPressed = QColor::fromRgba(0x14000000);
const QColor kActionFocused = QColor::fromRgba(0x0A000000);

// A text action: blue text, no frame, a grey wash while held and a fainter one while it has the
// keyboard focus. The wash is clipped to the card's rounded outline so the bottom corners stay
// round. Only Tab gives it the focus: a click leaves the keyboard where it was.
class ActionButton : public QPushButton {
public:
    ActionButton(const QString& text, QWidget* card) : QPushButton(text, card), card_(card) {
        setFont(pixelFont(font(), kActionPixelSize));
        setFixedHeight(IosAlert::kActionHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown() || hasFocus()) {
            QPainterPath cardShape;
            cardShape.addRoundedRect(QRectF(mapFrom(card_, QPoint(0, 0)), card_->size()),
                                     kCardRadius, kCardRadius);
            painter.setClipPath(cardShape);
            painter.fillRect(rect(), isDown() ? kActionPressed : kActionFocused);
            painter.setClipping(false);
        }
        painter.setPen(isEnabled() ? kActionText : kDivider);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    QWidget* card_;
};

}  // namespace

IosAlert::IosAlert(const QString& title, QWidget* parent) : QWidget(parent) {
    Q_ASSERT(parent != nullptr);
    setObjectName(QStringLiteral("iosAlert"));
    hide();
    setGeometry(parent->rect());
    parent->installEventFilter(this);

    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("iosAlertCard"));
    card_->setFixedWidth(kCardWidth);
    card_->setFont(pixelFont(card_->font(), kContentPixelSize));
    card_->installEventFilter(this);

    auto* titleLabel = new QLabel(title, card_);
    titleLabel->setObjectName(QStringLiteral("iosAlertTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(pixelFont(card_->font(), kTitlePixelSize, QFont::Bold));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    titleLabel->setVisible(!title.isEmpty());

    content_ = new QVBoxLayout;
    content_->setSpacing(8);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 19, 16, 19);
    body->setSpacing(6);
    body->addWidget(titleLabel);
    body->addLayout(content_);

    actions_ = new QHBoxLayout;
    actions_->setContentsMargins(0, 0, 0, 0);
    actions_->setSpacing(1);  // the vertical dividers show through these gaps
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    cardLayout->addLayout(body);
    cardLayout->addSpacing(1);  // the divider above the actions
    cardLayout->addLayout(actions_);

    auto* centring = new QVBoxLayout(this);
    centring->addWidget(card_, 0, Qt::AlignCenter);

    connect(qApp, &QApplication::focusChanged, this, &IosAlert::keepFocus);
}

IosAlert::~IosAlert() {
    // The children's destruction moves the focus, and this object is no IosAlert by then.
    disconnect(qApp, &QApplication::focusChanged, this, &IosAlert::keepFocus);
}

QLabel* IosAlert::addText(const QString& text, const QString& objectName, const QFont& font) {
    auto* label = new QLabel(text, card_);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    content_->addWidget(label);
    return label;
}

QPushButton* IosAlert::addAction(const QString& text, const QString& objectName,
                                 std::function<void()> onPressed) {
    auto* button = new ActionButton(text, card_);
    button->setObjectName(objectName);
    connect(button, &QPushButton::clicked, this, [onPressed = std::move(onPressed)] {
        if (onPressed) {
            onPressed();
        }
    });
    actions_->addWidget(button);
    return button;
}

void IosAlert::open() {
    previousFocus_ = parentWidget()->window()->focusWidget();
    setGeometry(parentWidget()->rect());
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void IosAlert::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kBackdrop);
    const QRectF card = card_->geometry();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kCard);
    painter.drawRoundedRect(card, kCardRadius, kCardRadius);
    paintDividers(painter);
}

// One horizontal line above the action row, and one vertical line in each gap between actions.
void IosAlert::paintDividers(QPainter& painter) const {
    const QList<QPushButton*> buttons = actionButtons();
    if (buttons.isEmpty()) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPoint cardOrigin = card_->pos();
    const QRect first = buttons.first()->geometry().translated(cardOrigin);
    painter.fillRect(QRect(card_->x(), first.top() - 1, card_->width(), 1), kDivider);
    for (qsizetype i = 1; i < buttons.size(); ++i) {
        const QRect button = buttons[i]->geometry().translated(cardOrigin);
        painter.fillRect(QRect(button.left() - 1, button.top(), 1, button.height()), kDivider);
    }
}

QList<QPushButton*> IosAlert::actionButtons() const {
    QList<QPushButton*> buttons;
    for (int i = 0; i < actions_->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(actions_->itemAt(i)->widget())) {
            buttons.append(button);
        }
    }
    return buttons;
}

// Presses on the card that no child takes arrive here too: only the dimmed area closes.
void IosAlert::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (!card_->geometry().contains(event->position().toPoint())) {
        close();
    }
}

bool IosAlert::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (watched == card_ && event->type() == QEvent::ChildAdded) {
        // Texts added to the content are centred like the title, unless the caller says otherwise
        // after adding them. (A label created with the card as parent is not a QLabel yet here;
        // the layout reparents the others once they are whole.)
        if (auto* label = qobject_cast<QLabel*>(static_cast<QChildEvent*>(event)->child())) {
            label->setAlignment(Qt::AlignCenter);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Tab and Shift+Tab go round the actions only: the form behind the alert is out of reach.
bool IosAlert::focusNextPrevChild(bool next) {
    const QList<QPushButton*> buttons = actionButtons();
    if (buttons.isEmpty()) {
        return true;
    }
    const qsizetype count = buttons.size();
    const qsizetype current = buttons.indexOf(QApplication::focusWidget());
    const qsizetype target =
        current < 0 ? (next ? 0 : count - 1) : (current + (next ? 1 : count - 1)) % count;
    buttons[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// While the alert is open, the focus that something behind it takes (a screen focusing its first
// field, a sign-in that ends) comes back to the alert; it goes there when the alert closes.
void IosAlert::keepFocus(QWidget* /*old*/, QWidget* now) {
    if (dismissed_ || !isVisible() || now == nullptr || now == this || isAncestorOf(now) ||
        now->window() != window()) {
        return;
    }
    previousFocus_ = now;
    setFocus(Qt::OtherFocusReason);
}

void IosAlert::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void IosAlert::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (dismissed_) {
        return;
    }
    // Set first: from here on the alert lets the focus go.
    dismissed_ = true;
    if (previousFocus_ != nullptr && !isAncestorOf(previousFocus_)) {
        previousFocus_->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT dismissed();
    deleteLater();
}

}  // namespace quillmar::ui
