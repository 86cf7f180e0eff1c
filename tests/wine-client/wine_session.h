#pragma once
// A Wine prefix kept in the build folder and the Wine session that serves it, for the tests that
// run the cross-built Windows client: the prefix is made once (Windows 10), a session's desktop
// is an X display of the test's, and every Wine program runs through the same few calls.
//
// A launcher (such as `ip netns exec NS`) runs before every Wine program of the prefix, the
// session's wineserver included: the wineserver makes the sockets of every Windows program it
// serves, so that is what puts the client into a network namespace.

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <iosfwd>
#include <memory>
#include <optional>

#include "e2e_support.h"

namespace quillmar::e2e {

// A Linux path as Wine's Z: drive shows it to Windows programs.
QString windowsPath(const QString& linuxPath);

// One registry value as `reg query` lists it.
struct RegistryValue {
    QString key;
    QString name;
    QString type;
    QString data;
    bool operator==(const RegistryValue&) const = default;
};

void PrintTo(const RegistryValue& value, std::ostream* out);

// Every key and value under a key, as `reg query KEY /s` lists them.
struct RegistryTree {
    bool exists = false;
    QStringList keys;
    QList<RegistryValue> values;
};

class WinePrefix {
public:
    explicit WinePrefix(QString path, QStringList launcher = {});

    QString path() const { return path_; }

    // Wine's own environment over `base`; `display` empty for none.
    QProcessEnvironment environment(
        const QString& display,
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // The command that runs a Windows program of this prefix: the launcher, wine and `exe`.
    QStringList command(const QString& exe) const;

    // Makes the prefix once: a stamp is written last, so a creation cut short is redone. Its user
    // folders point into the prefix, never into the real home.
    bool ensure() const;
    // A session whose desktop is `display`: an earlier one (of another display) ends first.
    bool startSession(const QString& display) const;
    void endSession() const;

    // `wine ARGUMENTS` to its end, with its output.
    ToolRun wine(const QStringList& arguments, const QString& display,
                 int timeoutMs = kToolTimeoutMs) const;
    // `reg add KEY /v NAME /t TYPE /d DATA /f`; true when it succeeded.
    bool setRegistryValue(const QString& key, const QString& name, const QString& type,
                          const QString& data, const QString& display) const;
    // `reg delete KEY /f`, whether or not the key exists.
    void deleteRegistryKey(const QString& key, const QString& display) const;
    // `reg query KEY /s`: every key and value under `key`.
    RegistryTree registryTree(const QString& key, const QString& display) const;
    // Puts the PEM certificate into the prefix's current-user ROOT store (through
    // quillmar-wine-helper): Schannel under Wine trusts only the prefix's stores.
    ToolRun trust(const QString& caFile, const QString& display) const;

    // The prefix's Documents link of the user, pointed at `folder`.
    bool pointDocumentsAt(const QString& folder) const;
    // The Linux path of the user's profile folder (C:\users\NAME).
    QString userFolder() const;

    static constexpr int kToolTimeoutMs = 120'000;

private:
    // Runs a Wine tool with no input and its output thrown away: the service processes a
    // session starts live on and would keep a pipe open.
    int quietly(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment) const;

    QString path_;
    QStringList launcher_;
};

// The X server and the prefix's Wine session that a test program's cases share: started once
// for the suite, ended with it.
class WineDesktop {
public:
    // Xvfb at 1280 x 800, the prefix made where it is missing, and its session on that display.
    bool start(const WinePrefix& prefix);
    void stop();

    bool ready() const { return ready_; }
    const XServer& server() const { return *server_; }

    // Starts a case: `desktop` on this display with the backdrop painted, and the prefix's
    // Documents pointed at `documents` (made where missing). Empty when all went well, else what
    // did not.
    QString beginCase(std::optional<Desktop>& desktop, const QString& documents) const;
    QString display() const { return server_->display(); }

private:
    const WinePrefix* prefix_ = nullptr;
    std::unique_ptr<XServer> server_;
    bool ready_ = false;
};

}  // namespace quillmar::e2e
