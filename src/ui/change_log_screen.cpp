#include "ui/change_log_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/app_assets.h"
#include "ui/theme.h"
#include "ui/update_prompt.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/pixel_font.h"
#include "ui/widgets/tinted_glyph.h"

namespace quillmar::ui {
namespace {

constexpr int kBarHeight = 56;
constexpr int kIconSize = 24;
// A file beside the client: shown as plain lines, and no more of it than a page can hold.
constexpr qsizetype kMaxChangeLogChars = 256 * 1024;

// The back arrow, drawn: a shaft and a chevron pointing left.
QIcon backArrowIcon(qreal ratio) {
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(5, 12), QPointF(20, 12));
    QPainterPath chevron;
    chevron.moveTo(12, 4.5);
    chevron.lineTo(4.5, 12);
    chevron.lineTo(12, 19.5);
    painter.drawPath(chevron);
    return QIcon(pixmap);
}

QToolButton* barButton(const QIcon& icon, const QString& name, const QString& label,
                       QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setIcon(icon);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setFixedSize(48, 48);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 24px; background: transparent; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 30); }"
                       "QToolButton:pressed { background: rgba(255, 255, 255, 60); }"));
    return button;
}

}  // namespace

ChangeLogScreen::ChangeLogScreen(AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("changeLogScreen"));
    theme::fillBackground(*this, theme::kScaffoldBackground);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("changeLogBar"));
    bar->setFixedHeight(kBarHeight);
    theme::fillBackground(*bar, theme::kPrimary);
    const qreal ratio = devicePixelRatioF();
    auto* back =
        barButton(backArrowIcon(ratio), QStringLiteral("backButton"), QStringLiteral("Back"), bar);
    auto* download = barButton(
        QIcon(tintedGlyph(Glyph::Download, QSize(kIconSize, kIconSize), Qt::white, ratio)),
        QStringLiteral("downloadButton"), QStringLiteral("İndir"), bar);
    auto* title = new QLabel(QStringLiteral("Changelog"), bar);
    title->setObjectName(QStringLiteral("changeLogTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(theme::font(20, QFont::Medium));
    title->setStyleSheet(QStringLiteral("color: white;"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 4, 0);
    barRow->addWidget(back);
    barRow->addWidget(title, 1);
    barRow->addWidget(download);
    connect(back, &QToolButton::clicked, this, &ChangeLogScreen::backRequested);
    connect(download, &QToolButton::clicked, this,
            [this] { lauchDownloadLink(context_.services.urlOpener); });

    textLabel_ = new QLabel;
    textLabel_->setObjectName(QStringLiteral("changeLogText"));
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setWordWrap(false);
    textLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textLabel_->setContentsMargins(10, 10, 10, 10);
    textLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The font is loaded the first time the page opens, not at every start of the client.
    registerMonoFont();
    textLabel_->setFont(pixelFont(QFont(kMonoFamily), theme::kBodyPixelSize));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("changeLogScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    theme::slimScrollBars(*scroll);
    scroll->setWidget(textLabel_);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    textLabel_->setAutoFillBackground(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(scroll, 1);
    load();
}

void ChangeLogScreen::load() {
    changeLogText_ = displayText(readChangeLog(), kMaxChangeLogChars, LineBreaks::Keep);
    afterNextFrame(*this, [this] { textLabel_->setText(changeLogText_); });
}

}  // namespace quillmar::ui
