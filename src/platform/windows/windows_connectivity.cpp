#include "platform/windows/windows_connectivity.h"

#include <QNetworkInformation>

#include "platform/windows/connectivity_kind.h"

namespace quillmar {

WindowsConnectivity::WindowsConnectivity(QObject* parent) : Connectivity(parent) {
    if (!QNetworkInformation::loadDefaultBackend()) {
        return;
    }
    information_ = QNetworkInformation::instance();
    lastKind_ = currentKind();
    connect(information_, &QNetworkInformation::reachabilityChanged, this,
            &WindowsConnectivity::report);
    connect(information_, &QNetworkInformation::transportMediumChanged, this,
            &WindowsConnectivity::report);
}

void WindowsConnectivity::checkConnectivity(std::function<void(Result<ConnectionKind>)> onAnswer) {
    if (information_ == nullptr) {
        onAnswer(makeError("Qt has no network information backend on this system"));
        return;
    }
    onAnswer(currentKind());
}

ConnectionKind WindowsConnectivity::currentKind() const {
    const std::string_view name = windows::connectionKindName(
        static_cast<windows::Reachability>(information_->reachability()),
        static_cast<windows::TransportMedium>(information_->transportMedium()));
    return connectionKindFromText(QString::fromLatin1(name.data(), qsizetype(name.size())));
}

void WindowsConnectivity::report() {
    const ConnectionKind kind = currentKind();
    if (kind == lastKind_) {
        return;
    }
    lastKind_ = kind;
    Q_EMIT connectivityChanged(kind);
}

std::unique_ptr<Connectivity> createConnectivity() {
    return std::make_unique<WindowsConnectivity>();
}

}  // namespace quillmar
