#include "ui/connection_view.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QVBoxLayout>

#include "net/mpost.h"
#include "ui/theme.h"
#include "ui/widgets/banner.h"

namespace quillmar::ui {

ConnectionView::ConnectionView(AppContext& contextIn, QWidget* parent)
    : QWidget(parent), context(contextIn) {
    setObjectName(QStringLiteral("connectionView"));
    banner = new Banner(QStringLiteral("Internet bağlantınız yok!"), QColor::fromRgba(theme::kRed),
                        QColor::fromRgba(theme::kWhite), kBarHeight, this);
    banner->setObjectName(QStringLiteral("offlineBanner"));
    banner->setAccessibleName(QStringLiteral("Internet bağlantınız yok!"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(banner);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    initTimer();
    initConnectivity();
    connect(&context.services.connectivity, &Connectivity::connectivityChanged, this,
            &ConnectionView::updateConnectionStatus);
}

void ConnectionView::initTimer() {
    probeTimer =
        context.services.clock.startPeriodic(kProbePeriod, [this](std::int64_t) { probe(); });
}

void ConnectionView::initConnectivity() {
    QPointer<ConnectionView> self(this);
    context.services.connectivity.checkConnectivity([self](Result<ConnectionKind> kind) {
        // A platform error is swallowed: nothing changes until another source speaks.
        if (!self || !kind) {
            return;
        }
        self->updateConnectionStatus(*kind);
    });
}

void ConnectionView::updateConnectionStatus(ConnectionKind kind) {
    setConnected(kind != ConnectionKind::None);
    if (!connected) {
        QWidget& window = context.window;
        context.services.windowActivator.show(window);
        context.services.windowActivator.focus(window);
    }
}

// Probes may overlap when one takes longer than the period; each applies its answer on arrival.
void ConnectionView::probe() {
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const bool reachable = watcher->result();
        if (reachable != connected) {
            setConnected(reachable);
        }
    });
    watcher->setFuture(isConnectedToInternet());
}

void ConnectionView::setConnected(bool value) {
    connected = value;
    banner->setOpen(!value);
}

}  // namespace quillmar::ui
