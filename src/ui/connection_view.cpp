#include "ui/connection_view.h"

#include <QPointer>
#include <QVBoxLayout>

#include "common/when_finished.h"
#include "net/mpost.h"
#include "ui/theme.h"
#include "ui/widgets/banner.h"

namespace quillmar::ui {

ConnectionView::ConnectionView(AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("connectionView"));
    banner_ = new Banner(QStringLiteral("Internet bağlantınız yok!"), QColor::fromRgba(theme::kRed),
                         QColor::fromRgba(theme::kWhite), kBarHeight, this);
    banner_->setObjectName(QStringLiteral("offlineBanner"));
    banner_->setAccessibleName(QStringLiteral("Internet bağlantınız yok!"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(banner_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    initTimer();
    initConnectivity();
    connect(&context.services.connectivity, &Connectivity::connectivityChanged, this,
            &ConnectionView::updateConnectionStatus);
}

void ConnectionView::initTimer() {
    probeTimer_ =
        context_.services.clock.startPeriodic(kProbePeriod, [this](std::int64_t) { probe(); });
}

void ConnectionView::initConnectivity() {
    QPointer<ConnectionView> self(this);
    context_.services.connectivity.checkConnectivity([self](Result<ConnectionKind> kind) {
        // A platform error is swallowed: nothing changes until another source speaks.
        if (!self || !kind) {
            return;
        }
        self->updateConnectionStatus(*kind);
    });
}

void ConnectionView::updateConnectionStatus(ConnectionKind kind) {
    setConnected(kind != ConnectionKind::None);
    if (!connected_) {
        QWidget& window = context_.window;
        context_.services.windowActivator.show(window);
        context_.services.windowActivator.focus(window);
    }
}

// Probes may overlap when one takes longer than the period; each applies its answer on arrival.
void ConnectionView::probe() {
    whenFinished(this, isConnectedToInternet(), [this](bool reachable) {
        if (reachable != connected_) {
            setConnected(reachable);
        }
    });
}

void ConnectionView::setConnected(bool value) {
    connected_ = value;
    banner_->setOpen(!value);
}

}  // namespace quillmar::ui
