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
    delete pages;
    pages = nullptr;
    capture.reset();
}

void MyApp::run(const ClientServices& services, Gs& session, const QString& initialUrl) {
    provider = new LoginProvider(this);
    pages = new QStackedWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages);
    messages = new MessageBar(this);
    // Before the start screen, which listens to the same provider: a sign-in's controller exists
    // by the time the home screen is built for it.
    capture = std::make_unique<CaptureSession>(
        ImgToolsPlatform{services.screen, services.taskbar, services.clock, services.documents,
                         *messages, services.errors, services.imagePool},
        session, *provider);
    appContext.emplace(AppContext{services, session, *provider, *capture, *messages, *this});

    home = new Initializer(*appContext, initialUrl);
    home->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pages->addWidget(home);
    pages->setCurrentWidget(home);
    connect(home, &Initializer::changeLogRequested, this, &MyApp::pushChangeLog);
}

void MyApp::pushChangeLog() {
    if (pushed != nullptr) {
        return;
    }
    pushed = new ChangeLogScreen(*appContext);
    pushed->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    connect(pushed, &ChangeLogScreen::backRequested, this, &MyApp::popPage);
    pages->addWidget(pushed);
    pages->setCurrentWidget(pushed);
}

void MyApp::popPage() {
    if (pushed == nullptr) {
        return;
    }
    pages->setCurrentWidget(home);
    pushed->deleteLater();
    pushed = nullptr;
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
