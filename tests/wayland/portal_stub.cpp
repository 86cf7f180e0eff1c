// A stand-in for the desktop portal's Screenshot call, for answers a headless sway cannot give
// (a user's cancel or denial) and for portal behaviour the real one does not show (a handle that
// differs from the predicted one, silence). Owns org.freedesktop.portal.Desktop on the bus in
// DBUS_SESSION_BUS_ADDRESS and prints "Screenshot <token>" for every call it gets.
// Arguments: RESPONSE [--uri URI] [--other-handle] [--silent]

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>
#include <cstdio>

namespace {

using namespace Qt::Literals::StringLiterals;

struct Behaviour {
    uint response = 0;
    QString uri;
    bool otherHandle = false;
    bool silent = false;
};

class ScreenshotStub final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    explicit ScreenshotStub(Behaviour behaviourIn) : behaviour(std::move(behaviourIn)) {}

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options,
                               const QDBusMessage& message) {
        Q_UNUSED(parentWindow)
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString token = options.value(u"handle_token"_s).toString();
        std::printf("Screenshot %s\n", qPrintable(token));
        std::fflush(stdout);
        const QString handle =
            behaviour.otherHandle
                ? u"/org/freedesktop/portal/desktop/request/stub/other"_s
                : u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + token;
        if (!behaviour.silent) {
            // A handle the caller could not predict only works for answers that come later.
            QTimer::singleShot(
                behaviour.otherHandle ? 300 : 0, this,
                [this, caller = message.service(), handle] { respond(caller, handle); });
        }
        return QDBusObjectPath(handle);
    }

private:
    void respond(const QString& caller, const QString& handle) {
        QVariantMap results;
        if (!behaviour.uri.isEmpty()) {
            results.insert(u"uri"_s, behaviour.uri);
        }
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            caller, handle, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        signal << behaviour.response << results;
        QDBusConnection::sessionBus().send(signal);
    }

    Behaviour behaviour;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs("usage: portal_stub RESPONSE [--uri URI] [--other-handle] [--silent]\n", stderr);
        return 2;
    }
    Behaviour behaviour;
    behaviour.response = args.first().toUInt();
    behaviour.otherHandle = args.contains(u"--other-handle"_s);
    behaviour.silent = args.contains(u"--silent"_s);
    const qsizetype uriAt = args.indexOf(u"--uri"_s);
    if (uriAt >= 0 && uriAt + 1 < args.size()) {
        behaviour.uri = args.at(uriAt + 1);
    }
    ScreenshotStub stub(behaviour);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(u"/org/freedesktop/portal/desktop"_s, &stub,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(u"org.freedesktop.portal.Desktop"_s)) {
        std::fprintf(stderr, "portal_stub: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "portal_stub.moc"
