// The Windows installer (assets/windows/installer.nsi) under Wine, as a user who installs the
// client themselves meets it: a per-user install with its Start-menu entry and uninstall entry,
// an upgrade over a running client, the uninstall, and a folder the user chose with /D=.
//
// One Xvfb and one Wine session serve every case; the prefix is its own (made once, Windows 10,
// kept in the build folder). Each case starts from no installation and a fresh Documents folder.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <iostream>
#include <memory>

#include "e2e_support.h"
#include "installation_log.h"
#include "wine_session.h"

namespace quillmar::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kClientExe = QStringLiteral(QUILLMAR_WINE_CLIENT_EXE);
const QString kInstaller = QStringLiteral(QUILLMAR_WINE_INSTALLER);
const QString kPrefix = QStringLiteral(QUILLMAR_WINE_INSTALLER_PREFIX);
const QString kVersion = QStringLiteral(QUILLMAR_VERSION_TEXT);

constexpr int kWineTimeoutMs = 120'000;
constexpr int kScreenTimeoutMs = 40'000;
constexpr int kExitTimeoutMs = 20'000;

const QString kSchemeKey = u"HKCU\\Software\\Classes\\quillmar"_s;
const QString kUninstallKey =
    u"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmar"_s;

const WinePrefix& installerPrefix() {
    static const WinePrefix prefix(kPrefix);
    return prefix;
}

QString boxDir(const ClientHome& home) {
    return home.path() + u"/Documents/quillmar"_s;
}

class WineInstaller : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QFileInfo::exists(kClientExe) || !QFileInfo::exists(kInstaller)) {
            return;
        }
        server_ = std::make_unique<XServer>();
        ready_ = server_->start({1280, 800}) && installerPrefix().ensure() &&
                 installerPrefix().startSession(server_->display());
    }

    static void TearDownTestSuite() {
        installerPrefix().endSession();
        server_.reset();
    }

    void SetUp() override {
        if (!QFileInfo::exists(kClientExe) || !QFileInfo::exists(kInstaller)) {
            GTEST_SKIP() << "no cross-built client and installer at " << kInstaller.toStdString();
        }
        ASSERT_TRUE(ready_) << "Xvfb, the Wine prefix or its session did not start";
        desktop_.emplace(server_->display());
        ASSERT_TRUE(desktop_->paintBackdrop());
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(QDir().mkpath(home_.path() + u"/Documents"_s));
        ASSERT_TRUE(installerPrefix().pointDocumentsAt(home_.path() + u"/Documents"_s));
        installerPrefix().deleteRegistryKey(kSchemeKey, server_->display());
        QDir(installDir()).removeRecursively();
        QFile::remove(shortcut());
        installerPrefix().deleteRegistryKey(kUninstallKey, server_->display());
    }

    void TearDown() override {
        // Clients of a failed case must not hold the folders of the next one.
        wineTool({u"taskkill"_s, u"/f"_s, u"/im"_s, u"quillmar.exe"_s});
    }

    Desktop& desktop() { return *desktop_; }

    void startInstallation(const QJsonObject& config) {
        installation_ = TestInstallation::start(config);
        ASSERT_NE(installation_, nullptr);
        const ToolRun trust = installerPrefix().trust(installation_->caFile(), server_->display());
        ASSERT_EQ(trust.exitCode, 0) << trust.err.toStdString();
    }

    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment env =
            installerPrefix().environment(server_->display(), installation_->clientEnvironment());
        env.insert(u"QUILLMAR_CA_FILE"_s, windowsPath(installation_->caFile()));
        return env;
    }

    std::unique_ptr<Client> startClient(const QString& exe) {
        auto client = std::make_unique<Client>(clientEnvironment(), installerPrefix().command(exe));
        EXPECT_TRUE(client->start()) << "wine did not start";
        return client;
    }

    ToolRun wineTool(const QStringList& arguments, int timeoutMs = kWineTimeoutMs) const {
        return installerPrefix().wine(arguments, server_->display(), timeoutMs);
    }

    RegistryTree registryTree(const QString& key) const {
        return installerPrefix().registryTree(key, server_->display());
    }

    // Null when no picture showed it in time; the screen is then kept for the report.
    QImage waitForWindow(const std::function<bool(const QImage&)>& shows,
                         int timeoutMs = kScreenTimeoutMs) {
        QImage shown = e2e::waitForWindow(desktop(), shows, timeoutMs);
        if (shown.isNull()) {
            const QString path = QDir::temp().filePath(u"quillmar-wine-installer-%1.png"_s.arg(
                QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name())));
            std::cerr << (desktop().snap().save(path) ? "screen in " + path.toStdString()
                                                      : std::string("no picture"))
                      << "\n";
        }
        return shown;
    }

    void expectEnd(Client& client, int status) {
        ASSERT_TRUE(client.waitForExit(kExitTimeoutMs)) << "the client did not end";
        EXPECT_EQ(client.exitCode(), status);
    }

    static QString userName() { return QFileInfo(installerPrefix().userFolder()).fileName(); }
    static QString installDir() {
        return installerPrefix().userFolder() + u"/AppData/Local/Programs/Quillmar"_s;
    }
    static QString installedExe() { return installDir() + u"/quillmar.exe"_s; }
    static QString shortcut() {
        return installerPrefix().userFolder() +
               u"/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quillmar.lnk"_s;
    }
    // The installed client as Windows names it (as the shortcut starts it).
    static QString installedExeWindowsPath() {
        return u"C:\\users\\%1\\AppData\\Local\\Programs\\Quillmar\\quillmar.exe"_s.arg(userName());
    }

    int install() const { return wineTool({kInstaller, u"/S"_s}).exitCode; }

    // Runs the entry's quiet uninstall string, which must name `windowsFolder`'s uninstaller.
    // It copies itself away and runs from there: done once the last folder it removes is gone.
    void uninstall(const QString& windowsFolder, const QString& linuxFolder) const {
        QString command;
        for (const RegistryValue& value : registryTree(kUninstallKey).values) {
            if (value.name == u"QuietUninstallString"_s) {
                command = value.data;
            }
        }
        ASSERT_EQ(command, u"\"%1\\uninstall.exe\" /S"_s.arg(windowsFolder));
        ASSERT_EQ(wineTool({command.section(u'"', 1, 1), u"/S"_s}).exitCode, 0);
        ASSERT_TRUE(waitUntil(
            [&] {
                return !QFileInfo::exists(linuxFolder + u"/networkinformation"_s) &&
                       !QFileInfo::exists(linuxFolder + u"/uninstall.exe"_s);
            },
            30'000))
            << "the uninstaller did not finish";
        // Its last step, the folder itself when empty.
        QTest::qWait(1'000);
    }
    void uninstall() const {
        const QString exe = installedExeWindowsPath();
        uninstall(exe.left(exe.lastIndexOf(u'\\')), installDir());
        EXPECT_FALSE(QFileInfo::exists(installDir())) << "the uninstaller left the program folder";
    }

    static inline std::unique_ptr<XServer> server_;
    static inline bool ready_ = false;
    std::optional<Desktop> desktop_;
    ClientHome home_;
    std::unique_ptr<TestInstallation> installation_;
};

TEST_F(WineInstaller, installsUpgradesOverARunningClientAndUninstalls) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ASSERT_EQ(install(), 0);
    EXPECT_TRUE(QFileInfo::exists(installedExe()));
    EXPECT_TRUE(QFileInfo::exists(installDir() + u"/platforms/qwindows.dll"_s));
    EXPECT_TRUE(QFileInfo::exists(shortcut()));
    const RegistryTree entry = registryTree(kUninstallKey);
    QStringList names;
    for (const RegistryValue& value : entry.values) {
        names << value.name + u'=' + value.data;
    }
    for (const QString& expected : QStringList{
             u"DisplayName=Quillmar"_s, u"DisplayVersion="_s + kVersion, u"Publisher=Ombrelan"_s,
             u"DisplayIcon="_s + installedExeWindowsPath() + u",0"_s}) {
        EXPECT_TRUE(names.contains(expected))
            << expected.toStdString() << " not in " << names.join(u", "_s).toStdString();
    }
    // The installer writes no URL scheme: the client does when it starts.
    EXPECT_FALSE(registryTree(kSchemeKey).exists);

    auto client = startClient(installedExeWindowsPath());
    ASSERT_FALSE(waitForWindow(loginShown).isNull()) << "the installed client did not start";
    EXPECT_TRUE(registryTree(kSchemeKey).exists);
    // Over the running client: it is asked to close and ends as a closed window does.
    ASSERT_EQ(install(), 0);
    expectEnd(*client, 0);
    EXPECT_TRUE(QFileInfo::exists(installedExe()));

    // A box in Documents\quillmar stays through the uninstall; the scheme of this installation
    // goes with it.
    ASSERT_EQ(boxTool({u"put"_s, boxDir(home_), u"db"_s, u"note"_s, u"kept"_s}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(uninstall());
    EXPECT_FALSE(QFileInfo::exists(shortcut()));
    EXPECT_FALSE(registryTree(kUninstallKey).exists);
    EXPECT_FALSE(registryTree(kSchemeKey).exists);
    EXPECT_EQ(boxTool({u"get"_s, boxDir(home_), u"db"_s, u"note"_s}).exitCode, 0);
}

TEST_F(WineInstaller, uninstallKeepsTheSchemeOfAnotherCopy) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ASSERT_EQ(install(), 0);
    const QString elsewhere = u"\"D:\\Tools\\quillmar.exe\" \"%1\""_s;
    ASSERT_EQ(wineTool({u"reg"_s, u"add"_s, kSchemeKey + u"\\shell\\open\\command"_s, u"/ve"_s,
                        u"/d"_s, elsewhere, u"/f"_s})
                  .exitCode,
              0);
    ASSERT_NO_FATAL_FAILURE(uninstall());
    const RegistryTree scheme = registryTree(kSchemeKey);
    ASSERT_EQ(scheme.values.size(), 1);
    EXPECT_EQ(scheme.values.first().data, elsewhere);
}

// A folder the user chose with /D= may hold other files: upgrade and uninstall remove only what
// was installed, and the folder stays while it holds anything else.
TEST_F(WineInstaller, aChosenFolderKeepsTheFilesItHeldBefore) {
    const QString chosen = installerPrefix().userFolder() + u"/Tools"_s;
    QDir(chosen).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(chosen + u"/notes"_s));
    QFile notes(chosen + u"/notes/today.txt"_s);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("kept");
    notes.close();
    const QString windowsFolder = u"C:\\users\\%1\\Tools"_s.arg(userName());

    for (int run = 0; run < 2; ++run) {  // an install, then an upgrade over it
        ASSERT_EQ(wineTool({kInstaller, u"/S"_s, u"/D="_s + windowsFolder}).exitCode, 0);
    }
    EXPECT_TRUE(QFileInfo::exists(chosen + u"/quillmar.exe"_s));
    ASSERT_NO_FATAL_FAILURE(uninstall(windowsFolder, chosen));
    EXPECT_FALSE(QFileInfo::exists(chosen + u"/quillmar.exe"_s));
    EXPECT_FALSE(QFileInfo::exists(chosen + u"/platforms"_s));
    EXPECT_TRUE(QFileInfo::exists(chosen + u"/notes/today.txt"_s));
    QDir(chosen).removeRecursively();
}

TEST_F(WineInstaller, aClientThatDoesNotCloseFailsTheSilentInstall) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ASSERT_EQ(install(), 0);
    auto client = startClient(installedExeWindowsPath());
    ASSERT_FALSE(waitForWindow(loginShown).isNull());
    // Stopped, it cannot answer WM_CLOSE.
    client->signal(SIGSTOP);
    EXPECT_EQ(install(), 2);
    client->signal(SIGCONT);
    EXPECT_TRUE(client->isRunning());
    EXPECT_TRUE(QFileInfo::exists(installedExe()));
}

}  // namespace
}  // namespace quillmar::e2e

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (!QFileInfo::exists(quillmar::e2e::kClientExe) ||
        !QFileInfo::exists(quillmar::e2e::kInstaller)) {
        std::cout << "SKIPPED: the Windows client and its installer are not cross-built here. "
                     "Build its toolchain once with `scripts/windows-toolchain` (about 45 "
                     "minutes), then configure again; the tests then build and run them under "
                     "Wine.\n";
        return 0;
    }
    return RUN_ALL_TESTS();
}
