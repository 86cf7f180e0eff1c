#include "ui/home_screen.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

#include "common/when_finished.h"
#include "net/mget.h"
#include "ui/app_assets.h"
#include "ui/screenshot_view.h"
#include "ui/theme.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/play_pause_icon.h"
#include "ui/widgets/ripple_tile.h"
#include "ui/widgets/tinted_glyph.h"

namespace quillmar::ui {
namespace {

constexpr int kAvatarDiameter = 60;
constexpr QSize kToggleSize(90, 70);
constexpr QSize kSignOutSize(40, 70);
constexpr int kPlayIconSize = 30;
constexpr QSize kSignOutIconSize(20, 20);
constexpr int kDividerHeight = 2;
// No profile picture comes near this; a larger reply is not a picture we want to hold.
constexpr qint64 kMaxPhotoBytes = 8 * 1024 * 1024;

constexpr QRgb kToggleTrackingBackground = 0x1E4CAF50;
constexpr QRgb kToggleIdleBackground = 0x0A2B3A55;
constexpr QRgb kSignOutBackground = 0x0FF44336;

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(kDividerHeight);
    theme::fillBackground(*line, theme::kDivider);
    return line;
}

// The user's texts come from the server: plain, cleaned, and elided at the header's width.
ElidedLabel* textLine(const QString& text, int pixelSize, QRgb color, QWidget* parent) {
    auto* label = new ElidedLabel(parent);
    label->setFullText(text);
    label->setFont(theme::font(pixelSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(palette);
    return label;
}

}  // namespace

HomeScreen::HomeScreen(AppContext& context, ImgTools& tools, bool externalTracking, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("homeScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(divider(this));
    column->addWidget(buildHeader());
    column->addWidget(divider(this));
    view_ = new ScreenshotView(context_, tools, this);
    column->addWidget(view_, 1);
    applyTrackingLook();
    loadPhoto();
    setExternalTracking(externalTracking);
}

HomeScreen::~HomeScreen() {
    retire();
}

void HomeScreen::retire() {
    if (retired_) {
        return;
    }
    retired_ = true;
    // A recording badge must not outlive the tracking it stands for.
    if (tracking_) {
        context_.services.taskbar.removeOverlayIcon();
    }
}

QWidget* HomeScreen::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("homeHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(0);

    avatar_ = new Avatar(kAvatarDiameter, header);
    avatar_->setObjectName(QStringLiteral("avatar"));
    avatar_->setAccessibleName(QStringLiteral("Profil fotoğrafı"));
    row->addWidget(avatar_, 0, Qt::AlignVCenter);
    row->addSpacing(10);

    const User* user = context_.session.user ? &*context_.session.user : nullptr;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addStretch(1);
    auto* title = textLine(user ? user->ombrelanTitle : QString(), theme::kBodyPixelSize,
                           theme::kBodyText, header);
    title->setObjectName(QStringLiteral("userTitle"));
    auto* name = textLine(user ? user->fullName : QString(), theme::kBodyPixelSize,
                          theme::kBodyText, header);
    name->setObjectName(QStringLiteral("userFullName"));
    auto* position = textLine(user ? user->position : QString(), 13, theme::kSecondaryText, header);
    position->setObjectName(QStringLiteral("userPosition"));
    for (QLabel* label : {title, name, position}) {
        texts->addWidget(label);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);

    toggleTile_ = new RippleTile(kToggleSize, QColor::fromRgba(kToggleIdleBackground), header);
    toggleTile_->setObjectName(QStringLiteral("trackingToggle"));
    playIcon_ = new PlayPauseIcon(kPlayIconSize, QColor::fromRgba(theme::kNotTracking));
    playIcon_->setObjectName(QStringLiteral("playPauseIcon"));
    toggleTile_->setCentreWidget(playIcon_);
    connect(toggleTile_, &QAbstractButton::clicked, this, &HomeScreen::playToggle);
    row->addWidget(toggleTile_);

    signOutTile_ = new RippleTile(kSignOutSize, QColor::fromRgba(kSignOutBackground), header);
    signOutTile_->setObjectName(QStringLiteral("signOutTile"));
    signOutTile_->setAccessibleName(QStringLiteral("Çıkış yap"));
    signOutTile_->setToolTip(QStringLiteral("Çıkış yap"));
    signOutTile_->setInkColor(QColor::fromRgba(0x40F44336));
    signOutTile_->setCentrePixmap(tintedGlyph(Glyph::SignOut, kSignOutIconSize,
                                              QColor::fromRgba(theme::kRed), devicePixelRatioF()));
    connect(signOutTile_, &QAbstractButton::clicked, this, &HomeScreen::signOutRequested);
    row->addWidget(signOutTile_);
    return header;
}

void HomeScreen::setExternalTracking(bool externalTracking) {
    if (externalTracking == lastExternalTracking_) {
        return;
    }
    lastExternalTracking_ = externalTracking;
    if (externalTracking != tracking_) {
        playToggle();
    }
}

void HomeScreen::playToggle() {
    if (retired_) {
        return;
    }
    tracking_ = !tracking_;
    playIcon_->setPlaying(tracking_);
    applyTrackingLook();
    if (tracking_) {
        context_.services.taskbar.setOverlayIcon(QIcon(kRecordingIcon), QStringLiteral("Stop"));
    } else {
        context_.services.taskbar.removeOverlayIcon();
    }
    view_->setTracking(tracking_);
}

void HomeScreen::applyTrackingLook() {
    const QRgb colour = tracking_ ? theme::kTracking : theme::kNotTracking;
    toggleTile_->setBackground(
        QColor::fromRgba(tracking_ ? kToggleTrackingBackground : kToggleIdleBackground));
    toggleTile_->setInkColor(QColor::fromRgba((colour & 0x00FFFFFF) | 0x40000000));
    playIcon_->setColor(QColor::fromRgba(colour));
    const QString name =
        tracking_ ? QStringLiteral("Kaydı durdur") : QStringLiteral("Kaydı başlat");
    toggleTile_->setAccessibleName(name);
    toggleTile_->setToolTip(name);
}

// The picture comes over the network with the same certificate rules and deadline as every
// request, and is decoded and scaled on the image pool: the UI thread gets only the small round
// picture. One that cannot be loaded leaves the circle empty.
void HomeScreen::loadPhoto() {
    if (!context_.session.user) {
        return;
    }
    const int pixels = avatar_->devicePixels();
    QFuture<QImage> picture =
        getPicture(context_.session.user->photoUrl, kMaxPhotoBytes)
            .then(context_.services.imagePool,
                  [pixels](const QByteArray& bytes) { return roundPicture(bytes, pixels); });
    whenFinished(this, std::move(picture),
                 [this](const QImage& round) { avatar_->setPicture(round); });
}

}  // namespace quillmar::ui
