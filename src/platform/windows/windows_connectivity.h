#pragma once
// Connectivity on Windows through QNetworkInformation (Qt's Network List Manager backend), mapped
// to the connection kinds by connectionKindName. Only changes of kind are passed on.

#include "platform/connectivity.h"

class QNetworkInformation;

namespace quillmar {

class WindowsConnectivity final : public Connectivity {
    Q_OBJECT

public:
    // Loads Qt's default backend for this platform; without one every query answers an error.
    explicit WindowsConnectivity(QObject* parent = nullptr);

    void checkConnectivity(std::function<void(Result<ConnectionKind>)> onAnswer) override;

private:
    ConnectionKind currentKind() const;
    void report();

    QNetworkInformation* information_ = nullptr;  // owned by Qt, lives until the application ends
    ConnectionKind lastKind_ = ConnectionKind::None;
};

}  // namespace quillmar
