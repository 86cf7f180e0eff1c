#pragma once
// The whole frame of the client in a test: a temporary documents folder with the box "db", the
// HTTPS test installation, and fakes where the machine has no real part to offer.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "fake_clock.h"
#include "fake_connectivity.h"
#include "fake_documents_folder.h"
#include "fake_error_sink.h"
#include "fake_screen_capture.h"
#include "fake_taskbar.h"
#include "fake_url_opener.h"
#include "fake_window_activator.h"
#include "session/gs.h"
#include "session/record_codec.h"
#include "session/user.h"
#include "storage/local_box.h"
#include "support/qstring_printer.h"
#include "test_installation.h"
#include "ui/app_assets.h"
#include "ui/home_screen.h"
#include "ui/initializer.h"
#include "ui/login_screen.h"
#include "ui/my_app.h"
#include "ui/widgets/animations.h"
#include "ui/widgets/message_bar.h"

namespace quillmar::ui::testing {

inline const QString kCheckUser = QStringLiteral("/api/quillmar/checkUser");
inline const QString kSiteUser = QStringLiteral("ayse");
inline const QString kPassword = QStringLiteral("gizli parola");

class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setAnimationsEnabled(false);
        initAssets();
        server = TestInstallation::start(installationConfig());
        ASSERT_NE(server, nullptr);
        server->applyClientEnvironment();
        ASSERT_TRUE(homeDir.isValid());
        documents.folder = homeDir.path() + QStringLiteral("/Documents");
        auto opened = LocalBox::open("db", folder().toStdString());
        ASSERT_TRUE(opened.ok()) << opened.message();
        box = std::move(opened).value();
        gs().box = box.get();
        gs().user.reset();
    }

    void TearDown() override {
        frame.reset();
        gs().box = nullptr;
        gs().user.reset();
    }

    // What an administrator's Site would pre-fill in the login screen.
    QString siteFromPolicy;

    // Overridden by tests that need the installation configured from the start.
    virtual QJsonObject installationConfig() const { return {}; }

    QString folder() const { return documents.folder + QStringLiteral("/quillmar/"); }

    User signedInUser() const {
        return User{
            server->host(),
            kSiteUser,
            QString(),
            QStringLiteral("42"),
            QStringLiteral("Ayşe Yılmaz"),
            QStringLiteral("https://") + server->host() + QStringLiteral("/uploads/ayse.png"),
            QStringLiteral("Uzman"),
            QStringLiteral("Yazılım")};
    }

    // Puts the documents folder, and the box in it, at `name` under the temporary home.
    void moveDocumentsTo(const QString& name) {
        gs().box = nullptr;
        box.reset();
        documents.folder = homeDir.path() + u'/' + name;
        auto opened = LocalBox::open("db", folder().toStdString());
        ASSERT_TRUE(opened.ok()) << opened.message();
        box = std::move(opened).value();
        gs().box = box.get();
    }

    void storeSession() {
        ASSERT_TRUE(box->putText("user", storedRecord(signedInUser()).toStdString()).ok());
    }

    // The frame's facilities: the fakes below.
    ClientServices services() {
        return ClientServices{connectivity,  activator, opener,
                              screen,        documents, clock,
                              taskbar,       errors,    QThreadPool::globalInstance(),
                              siteFromPolicy};
    }

    // Builds and shows the frame, and waits until the start screen has left its spinner.
    void start(const QString& initialUrl = {}) {
        frame = std::make_unique<MyApp>();
        frame->run(services(), gs(), initialUrl);
        versionChecks = 0;
        QObject::connect(frame->startScreen(), &Initializer::versionCheckFinished,
                         [this] { ++versionChecks; });
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!initializer().isLoading(), 5000);
    }

    Initializer& initializer() { return *frame->startScreen(); }
    MessageBar& bar() { return frame->messageBar(); }

    template <class T>
    T* find(const QString& name) {
        return frame->findChild<T*>(name);
    }

    // Types into a field through key events, as a user would.
    static void type(QWidget* field, const QString& text) {
        field->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }

    // A key pressed on the keyboard: it goes to whichever widget has the focus.
    static void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no widget has the keyboard focus";
        QTest::keyClick(focus, key, modifiers);
    }

    QList<QJsonObject> requestsTo(const QString& path) const {
        QList<QJsonObject> found;
        for (const QJsonObject& line : server->log()) {
            if (line[u"path"].toString() == path) {
                found.append(line);
            }
        }
        return found;
    }

    std::unique_ptr<TestInstallation> server;
    QTemporaryDir homeDir;
    ManualDocumentsFolder documents;
    std::unique_ptr<LocalBox> box;
    FakeConnectivity connectivity;
    RecordingWindowActivator activator;
    RecordingUrlOpener opener;
    FakeScreenCapture screen;
    ManualClock clock;
    RecordingTaskbar taskbar;
    RecordingErrorSink errors;
    std::unique_ptr<MyApp> frame;
    int versionChecks = 0;
};

}  // namespace quillmar::ui::testing
