#include "platform/linux/unity_taskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace quillmar {

void UnityTaskbar::setProgressState(TaskbarProgress state) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Docks have no indeterminate bar: an empty visible bar stands in for it.
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/quillmar"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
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
}

void UnityTaskbar::removeOverlayIcon() {
    overlayIcon_ = QIcon();
    overlayDescription_.clear();
}

std::unique_ptr<Taskbar> createTaskbar(QWindow* /*window*/) {
    return std::make_unique<UnityTaskbar>();
}

}  // namespace quillmar
