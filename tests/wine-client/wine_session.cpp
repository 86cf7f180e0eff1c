/*
 * Sets up a Wine prefix for the end-to-end tests and runs Wine programs against it on a test X
 * display. WinePrefix builds every command as the launcher, then the Wine program, then its
 * arguments, with an environment that points WINEPREFIX at the prefix. ensure builds the prefix
 * once, guarded by a stamp file, and startSession and endSession restart or stop its wineserver.
 * The registry helpers run `reg` through `wine` and parse what it prints. WineDesktop joins an
 * XServer to a prefix: start must succeed before beginCase sets up each case, and stop ends the
 * session and drops the server.
 */
#include "wine_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <ostream>

namespace quillmar::e2e {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kWine = QStringLiteral(QUILLMAR_WINE);
const QString kWineboot = QStringLiteral(QUILLMAR_WINEBOOT);
const QString kWineserver = QStringLiteral(QUILLMAR_WINESERVER);
const QString kHelperExe = QStringLiteral(QUILLMAR_WINE_HELPER);

}  // namespace

// Wine's Z: drive maps the Linux root, so "/tmp/ca.pem" becomes "Z:\tmp\ca.pem". The argument is
// copied first because replace changes the string in place.
QString windowsPath(const QString& linuxPath) {
    return u"Z:"_s + QString(linuxPath).replace(u'/', u'\\');
}

void PrintTo(const RegistryValue& value, std::ostream* out) {
    *out << value.key.toStdString() << " [" << value.name.toStdString() << "] "
         << value.type.toStdString() << " " << value.data.toStdString();
}

WinePrefix::WinePrefix(QString path, QStringList launcher)
    : path_(std::move(path)), launcher_(std::move(launcher)) {}

QProcessEnvironment WinePrefix::environment(const QString& display,
                                            QProcessEnvironment base) const {
    base.insert(u"WINEPREFIX"_s, path_);
    // "-all" turns off every Wine debug channel, so tool output holds only the program's own text.
    base.insert(u"WINEDEBUG"_s, u"-all"_s);
    // An empty value after "=" disables mscoree and mshtml, so boot and runs do not ask to install
    // their runtimes.
    base.insert(u"WINEDLLOVERRIDES"_s, u"mscoree,mshtml="_s);
    // Removed so that Wine uses the X display chosen here rather than a Wayland session that the
    // test runner inherited.
    base.remove(u"WAYLAND_DISPLAY"_s);
    if (display.isEmpty()) {
        base.remove(u"DISPLAY"_s);
    } else {
        base.insert(u"DISPLAY"_s, display);
    }
    return base;
}

// With launcher {"ip","netns","exec","NS"} this gives {"ip","netns","exec","NS", wine, exe}.
QStringList WinePrefix::command(const QString& exe) const {
    return launcher_ + QStringList{kWine, exe};
}

// Returns the exit code, or -1 when the tool crashed or outlived kToolTimeoutMs.
int WinePrefix::quietly(const QString& program, const QStringList& arguments,
                        const QProcessEnvironment& environment) const {
    const QStringList full = launcher_ + QStringList{program} + arguments;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The first element is the launcher's program, or `program` itself when the launcher is empty.
    process.start(full.first(), full.mid(1));
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        // The wait after kill is capped at five seconds so a stuck tool cannot hang the suite.
        process.waitForFinished(5'000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool WinePrefix::ensure() const {
    // The stamp is written only after all three setup tools succeed, so its presence means a
    // finished prefix.
    const QString stamp = path_ + u"/.quillmar-client-ready"_s;
    if (QFileInfo::exists(stamp)) {
        return true;
    }
    // Clears a prefix left half-built by an earlier run before building it again.
    QDir(path_).removeRecursively();
    const QString home = path_ + u"-home"_s;
    // HOME is redirected to this sibling folder and XDG_DOCUMENTS_DIR is dropped, so the user
    // folders that wineboot links go there and not into the real home.
    QDir().mkpath(home);
    QProcessEnvironment env = environment({});
    env.insert(u"HOME"_s, home);
    env.remove(u"XDG_DOCUMENTS_DIR"_s);
    // Short-circuit order: init the prefix, set Windows 10, then wait for the wineserver to exit
    // so the registry is on disk before the stamp.
    if (quietly(kWineboot, {u"-i"_s}, env) != 0 ||
        quietly(kWine, {u"winecfg"_s, u"-v"_s, u"win10"_s}, env) != 0 ||
        quietly(kWineserver, {u"-w"_s}, env) != 0) {
        return false;
    }
    QFile file(stamp);
    // The stamp stays empty; success depends only on whether it could be created.
    return file.open(QIODevice::WriteOnly);
}

bool WinePrefix::startSession(const QString& display) const {
    const QProcessEnvironment env = environment(display);
    // Kills any running server and waits for it to exit. The next call starts a persistent server
    // that lingers 60 seconds after its last client, and only wineboot's result is reported.
    quietly(kWineserver, {u"-k"_s}, env);
    quietly(kWineserver, {u"-w"_s}, env);
    quietly(kWineserver, {u"-p60"_s}, env);
    return quietly(kWineboot, {}, env) == 0;
}

void WinePrefix::endSession() const {
    const QProcessEnvironment env = environment({});
    quietly(kWineserver, {u"-k"_s}, env);
    // Ended, so that its registry is written out and nothing of it outlives the caller's
    // namespace.
    quietly(kWineserver, {u"-w"_s}, env);
}

ToolRun WinePrefix::wine(const QStringList& arguments, const QString& display,
                         int timeoutMs) const {
    const QStringList full = launcher_ + QStringList{kWine} + arguments;
    return runTool(full.first(), full.mid(1), environment(display), timeoutMs);
}

bool WinePrefix::setRegistryValue(const QString& key, const QString& name, const QString& type,
                                  const QString& data, const QString& display) const {
    // "/f" overwrites an existing value without prompting.
    return wine({u"reg"_s, u"add"_s, key, u"/v"_s, name, u"/t"_s, type, u"/d"_s, data, u"/f"_s},
                display)
               .exitCode == 0;
}

void WinePrefix::deleteRegistryKey(const QString& key, const QString& display) const {
    // The result is ignored, so a missing key is not an error.
    wine({u"reg"_s, u"delete"_s, key, u"/f"_s}, display);
}

RegistryTree WinePrefix::registryTree(const QString& key, const QString& display) const {
    const ToolRun query = wine({u"reg"_s, u"query"_s, key, u"/s"_s}, display);
    RegistryTree tree;
    // A failed query, for example on a key that does not exist, still returns an empty tree.
    tree.exists = query.exitCode == 0;
    // Matches a value line such as "    Color    REG_SZ    red", giving name "Color", type
    // "REG_SZ" and data "red". The optional fourth space lets empty data match.
    static const QRegularExpression valueLine(u"^    (.*?)    (REG_\\w+)    ?(.*)$"_s);
    for (QString line : QString::fromUtf8(query.out).split(u'\n')) {
        // Strips the CR of CRLF line ends.
        line.remove(u'\r');
        if (line.isEmpty()) {
            continue;
        }
        // Unindented lines are key paths, and each value belongs to the last key seen. Value lines
        // before any key are dropped.
        if (!line.startsWith(u' ')) {
            tree.keys << line;
            continue;
        }
        const QRegularExpressionMatch match = valueLine.match(line);
        if (match.hasMatch() && !tree.keys.isEmpty()) {
            tree.values << RegistryValue{tree.keys.last(), match.captured(1), match.captured(2),
                                         match.captured(3)};
        }
    }
    return tree;
}

ToolRun WinePrefix::trust(const QString& caFile, const QString& display) const {
    return wine({kHelperExe, u"trust"_s, windowsPath(caFile)}, display);
}

bool WinePrefix::pointDocumentsAt(const QString& folder) const {
    const QString user = userFolder();
    if (user.isEmpty()) {
        return false;
    }
    const QString link = user + u"/Documents"_s;
    // Removes an existing link or file first, then a real directory, because QFile::link does not
    // replace an existing path.
    QFile::remove(link);
    QDir(link).removeRecursively();
    return QFile::link(folder, link);
}

QString WinePrefix::userFolder() const {
    const QDir users(path_ + u"/drive_c/users"_s);
    // Returns the first folder that is not Public, in entryList's name order, or an empty string
    // when there is none.
    for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (user != u"Public"_s) {
            return users.filePath(user);
        }
    }
    return {};
}

bool WineDesktop::start(const WinePrefix& prefix) {
    // Only a pointer is kept, so the prefix must outlive this object until stop.
    prefix_ = &prefix;
    server_ = std::make_unique<XServer>();
    // Short-circuits: the prefix is built only after Xvfb is up, and the session starts only after
    // the prefix is built.
    ready_ = server_->start({1280, 800}) && prefix.ensure() && prefix.startSession(display());
    return ready_;
}

QString WineDesktop::beginCase(std::optional<Desktop>& desktop, const QString& documents) const {
    if (!ready_) {
        // Every failure returns its reason, and an empty string means the case is ready.
        return QStringLiteral("Xvfb, the Wine prefix or its session did not start");
    }
    desktop.emplace(display());
    if (!desktop->paintBackdrop()) {
        return QStringLiteral("the backdrop was not painted");
    }
    if (!QDir().mkpath(documents) || !prefix_->pointDocumentsAt(documents)) {
        return QStringLiteral("Documents could not be pointed at ") + documents;
    }
    return {};
}

void WineDesktop::stop() {
    // endSession runs only if start was ever called.
    if (prefix_ != nullptr) {
        prefix_->endSession();
    }
    server_.reset();
    ready_ = false;
}

}  // namespace quillmar::e2e
