/*
 * Sends the progress state to docks as a launcher-entry Update signal on the session bus, and
 * shows an overlay as a badge drawn onto the window's icon. The first setOverlayIcon saves the
 * window's icon, removeOverlayIcon puts it back, and badged_ records which of the two the window
 * shows. Both store or clear the overlay even when the window is gone.
 */
#include "platform/linux/unity_taskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPainter>
#include <QVariantMap>

namespace quillmar {
namespace {

// Each size is composed on its own, so the icon holds one pixmap drawn at each size.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// QIcon::paint never enlarges a smaller pixmap; each part is scaled to fill its square instead.
void drawFilling(QPainter& painter, const QIcon& icon, const QRect& square) {
    painter.drawPixmap(square, icon.pixmap(square.size()));
}

QImage badgedImage(const QIcon& base, const QIcon& badge, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // At size 48, half is 24, so the badge fills the 24×24 square at (24,24): the bottom-right
    // quarter.
    const int half = size / 2;
    drawFilling(painter, base, QRect(0, 0, size, size));
    drawFilling(painter, badge, QRect(size - half, size - half, half, half));
    return image;
}

}  // namespace

QIcon iconWithBadge(const QIcon& base, const QIcon& badge) {
    QIcon icon;
    for (const int size : kIconSizes) {
        icon.addPixmap(QPixmap::fromImage(badgedImage(base, badge, size)));
    }
    return icon;
}

void UnityTaskbar::setProgressState(TaskbarProgress state) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Docks have no indeterminate bar: an empty visible bar stands in for it.
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/quillmar"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // Progress stays 0.0. The bar is shown, empty, only for Indeterminate, and every other state
    // hides it.
    const QVariantMap properties{
        {QStringLiteral("progress-visible"), state == TaskbarProgress::Indeterminate},
        {QStringLiteral("progress"), 0.0},
    };
    signal << QStringLiteral("application://quillmar.desktop") << properties;
    bus.send(signal);
}

void UnityTaskbar::setOverlayIcon(const QIcon& icon, const QString& description) {
    overlayIcon_ = icon;
    overlayDescription_ = description;
    if (window_.isNull()) {
        return;
    }
    // While a badge is shown the window's icon is our composition, so the base is taken once.
    if (!badged_) {
        // A window without its own icon takes the application's icon as its base, and
        // removeOverlayIcon later sets that icon on the window.
        baseIcon_ = window_->icon().isNull() ? QGuiApplication::windowIcon() : window_->icon();
        badged_ = true;
    }
    // A later overlay is drawn onto the saved base, not the badged icon, so it replaces the
    // earlier badge instead of stacking on it.
    window_->setIcon(iconWithBadge(baseIcon_, icon));
}

void UnityTaskbar::removeOverlayIcon() {
    overlayIcon_ = QIcon();
    overlayDescription_.clear();
    // With no badge shown, the window's current icon is left as it is.
    if (window_.isNull() || !badged_) {
        return;
    }
    window_->setIcon(baseIcon_);
    badged_ = false;
}

std::unique_ptr<Taskbar> createTaskbar(QWindow* window) {
    return std::make_unique<UnityTaskbar>(window);
}

}  // namespace quillmar
