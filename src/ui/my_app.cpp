#include "ui/my_app.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui/app_assets.h"
#include "ui/change_log_screen.h"
#include "ui/initializer.h"
#include "ui/theme.h"
#include "ui/widgets/message_bar.h"

namespace quillmar::ui {

MyApp::MyApp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(QStringLiteral("Quillmar"));
    setWindowIcon(applicationIcon());
    theme::fillBackground(*this, theme::kScaffoldBackground);
    resize(kWindowSize);
}

MyApp::~MyApp() {
    // Screens first: they use the provider, the message bar, the controller and the context; then
    // the controller, which uses the message bar.
    delete pages_;
    pages_ = nullptr;
    capture_.reset();
}

void MyApp::run(const ClientServices& services, Gs& session, const QString& initialUrl) {
    provider_ = new LoginProvider(this);
    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("pages"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    messages_ = new MessageBar(this);
    // Before the start screen, which listens to the same provider: a sign-in's controller exists
    // by the time the home screen is built for it.
    capture_ = std::make_unique<CaptureSession>(capturePlatform(services, *messages_), session,
                                                *provider_);
    appContext_.emplace(AppContext{services, session, *provider_, *capture_, *messages_, *this});

    startScreen_ = new Initializer(*appContext_, initialUrl);
    startScreen_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pages_->addWidget(startScreen_);
    pages_->setCurrentWidget(startScreen_);
    connect(startScreen_, &Initializer::changeLogRequested, this, &MyApp::pushChangeLog);
}

void MyApp::pushChangeLog() {
    if (changeLogPage_ != nullptr) {
        return;
    }
    changeLogPage_ = new ChangeLogScreen(*appContext_);
    changeLogPage_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    connect(changeLogPage_, &ChangeLogScreen::backRequested, this, &MyApp::popPage);
    pages_->addWidget(changeLogPage_);
    pages_->setCurrentWidget(changeLogPage_);
}

void MyApp::popPage() {
    if (changeLogPage_ == nullptr) {
        return;
    }
    pages_->setCurrentWidget(startScreen_);
    changeLogPage_->deleteLater();
    changeLogPage_ = nullptr;
}

void MyApp::centreOnPointerScreen() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

}  // namespace quillmar::ui
