// quillmar-net-driver: what a user of the client does on a network, with the client's own network
// code and nothing in between: sign in to a site, send one screenshot upload, ask the probe. Run
// inside the client's network namespace by the namespace tests.
//
//   quillmar-net-driver --site SITE --user USER --password PASSWORD [--sign-ins N]
//                       [--steps signIn,upload,probe] [--dialog-answer USER:PASSWORD]
//
// The network is configured as the client configures it (setUpNetwork: the environment and the
// administrator's policy file, the operating system's connectivity). Prints one JSON line per
// step: {"step":"signIn"|"upload"|"probe","result":"ok"|TEXT|true|false,"ms":N,"dialogs":N},
// then {"step":"done"}. With --dialog-answer the proxy-credentials dialog is answered by filling
// its fields and clicking its OK button, like a user; "dialogs" counts how often it was opened.

#include <sys/prctl.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QChildEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "capture/capture_settings.h"
#include "capture/upload.h"
#include "net/mpost.h"
#include "platform/connectivity.h"
#include "session/gs.h"
#include "session/login_provider.h"
#include "ui/network_setup.h"

namespace {

using namespace quillmar;

struct Options {
    QString site;
    QString user;
    QString password;
    int signIns = 1;
    QStringList steps{QStringLiteral("signIn"), QStringLiteral("upload"), QStringLiteral("probe")};
    std::optional<std::pair<QString, QString>> dialogAnswer;
};

std::optional<Options> parseOptions(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& name = arguments[i];
        const QString& value = arguments[i + 1];
        if (name == u"--site") {
            options.site = value;
        } else if (name == u"--user") {
            options.user = value;
        } else if (name == u"--password") {
            options.password = value;
        } else if (name == u"--sign-ins") {
            options.signIns = value.toInt();
        } else if (name == u"--steps") {
            options.steps = value.split(u',', Qt::SkipEmptyParts);
        } else if (name == u"--dialog-answer") {
            const qsizetype colon = value.indexOf(u':');
            if (colon < 0) {
                return std::nullopt;
            }
            options.dialogAnswer.emplace(value.left(colon), value.mid(colon + 1));
        } else {
            return std::nullopt;
        }
    }
    if (arguments.size() % 2 == 0 || options.site.isEmpty() || options.signIns < 1) {
        return std::nullopt;
    }
    return options;
}

void printStep(const QString& step, const QJsonValue& result, qint64 ms, int dialogs) {
    const QJsonObject line{{QStringLiteral("step"), step},
                           {QStringLiteral("result"), result},
                           {QStringLiteral("ms"), ms},
                           {QStringLiteral("dialogs"), dialogs}};
    std::cout << QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

// A small real PNG, as an upload carries one.
QString screenshotBase64() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(0x2e, 0x7d, 0x32));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(buffer.data().toBase64());
}

// Answers the proxy-credentials dialog whenever the client opens one over the window: the fields
// are filled and OK is clicked once the client has finished making it, as a user would. The
// window stays hidden (nothing here has a screen), so the dialog's appearance is seen as a new
// child of the window that the client opened, not as a Show event.
class DialogAnswerer : public QObject {
public:
    DialogAnswerer(QWidget& window, QString user, QString password)
        : user_(std::move(user)), password_(std::move(password)) {
        window.installEventFilter(this);
    }

    int shown() const { return shown_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            QPointer<QObject> child(static_cast<QChildEvent*>(event)->child());
            QTimer::singleShot(0, this, [this, child] { answer(child); });
        }
        return false;
    }

private:
    void answer(const QPointer<QObject>& child) {
        auto* dialog = qobject_cast<QWidget*>(child.data());
        if (dialog == nullptr || dialog->objectName() != u"proxyCredentialsDialog" ||
            dialog->isHidden()) {
            return;
        }
        ++shown_;
        auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("proxyUserField"));
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("proxyPasswordField"));
        auto* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("proxyOkButton"));
        if (user == nullptr || password == nullptr || ok == nullptr) {
            std::cerr << "proxy dialog without its fields or OK button\n";
            return;
        }
        user->setText(user_);
        password->setText(password_);
        ok->click();
    }

    QString user_;
    QString password_;
    int shown_ = 0;
};

// The steps in order, each started when the one before has printed its line.
class Run : public QObject {
public:
    Run(const Options& options, DialogAnswerer* answerer) : options_(options), answerer_(answerer) {
        for (const QString& step : options.steps) {
            for (int i = 0; i < (step == u"signIn" ? options.signIns : 1); ++i) {
                queue_.append(step);
            }
        }
    }

    void next() {
        if (queue_.isEmpty()) {
            std::cout << R"({"step":"done"})" << std::endl;
            QApplication::quit();
            return;
        }
        const QString step = queue_.takeFirst();
        clock_.start();
        if (step == u"signIn") {
            signIn();
        } else if (step == u"upload") {
            upload();
        } else if (step == u"probe") {
            probe();
        } else {
            std::cerr << "unknown step " << step.toStdString() << '\n';
            next();
        }
    }

private:
    int dialogs() const { return answerer_ != nullptr ? answerer_->shown() : 0; }

    void signIn() {
        gs().login(options_.site, options_.user, options_.password, provider_)
            .then(this, [this](const LoginResult& result) {
                printStep(QStringLiteral("signIn"),
                          result.success ? QStringLiteral("ok") : result.message, clock_.elapsed(),
                          dialogs());
                next();
            });
    }

    void upload() {
        const QString crmid = gs().user ? gs().user->crmid : QStringLiteral("0");
        CaptureSettings settings;
        settings.idleDetection = true;
        mpost(screenshotFields(crmid, screenshotBase64(), false, settings),
              screenshotUrl(options_.site))
            .then(this, [this](const QJsonValue& reply) {
                printStep(QStringLiteral("upload"),
                          reply.isString() ? reply.toString() : QStringLiteral("ok"),
                          clock_.elapsed(), dialogs());
                next();
            });
    }

    void probe() {
        isConnectedToInternet().then(this, [this](bool connected) {
            printStep(QStringLiteral("probe"), connected, clock_.elapsed(), dialogs());
            next();
        });
    }

    Options options_;
    DialogAnswerer* answerer_;
    QStringList queue_;
    LoginProvider provider_;
    QElapsedTimer clock_;
};

}  // namespace

int main(int argc, char** argv) {
    // Ends with the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::optional<Options> options = parseOptions(QApplication::arguments());
    if (!options) {
        std::cerr << "usage: quillmar-net-driver --site SITE --user USER --password PASSWORD "
                     "[--sign-ins N] [--steps signIn,upload,probe] "
                     "[--dialog-answer USER:PASSWORD]\n";
        return 2;
    }
    const std::unique_ptr<Connectivity> connectivity = createConnectivity();
    ui::setUpNetwork(QProcessEnvironment::systemEnvironment(), *connectivity);

    // The dialog's parent, as the client's frame is; never shown, as nothing here needs a window.
    QWidget window;
    std::unique_ptr<DialogAnswerer> answerer;
    if (options->dialogAnswer) {
        answerer = std::make_unique<DialogAnswerer>(window, options->dialogAnswer->first,
                                                    options->dialogAnswer->second);
        ui::answerProxyAuthenticationWithDialog(window);
    }
    Run run(*options, answerer.get());
    QTimer::singleShot(0, &run, [&run] { run.next(); });
    return QApplication::exec();
}
