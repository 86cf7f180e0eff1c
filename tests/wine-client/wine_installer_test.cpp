// The Windows installer (assets/windows/installer.nsi) under Wine, as a user who installs the
// client themselves meets it: a per-user install with its Start-menu entry and uninstall entry,
// an upgrade over a running client (waiting for its process, not its window), the uninstall, a
// folder the user chose with /D= and the folder remembered for the next upgrade, and an upgrade
// over what the first installer (before installed-files.txt) installed. Upgrades and the
// uninstall remove exactly what was installed: every case compares whole folder trees.
//
// One Xvfb and one Wine session serve every case; the prefix is its own (made once, Windows 10,
// kept in the build folder). Each case starts from no installation and a fresh Documents folder.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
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
const QString kDeployFileList = QStringLiteral(QUILLMAR_DEPLOY_FILE_LIST);
const QString kMakensis = QStringLiteral(QUILLMAR_MAKENSIS);
const QString kFirstInstallerNsi = QStringLiteral(QUILLMAR_FIRST_INSTALLER_NSI);
const QString kLicenseFile = QStringLiteral(QUILLMAR_LICENSE_FILE);
const QString kIconFile = QStringLiteral(QUILLMAR_ICON_FILE);
const QString kLingeringClient = QStringLiteral(QUILLMAR_LINGERING_CLIENT);

constexpr int kWineTimeoutMs = 120'000;
constexpr int kScreenTimeoutMs = 40'000;
constexpr int kExitTimeoutMs = 20'000;

const QString kSchemeKey = u"HKCU\\Software\\Classes\\quillmar"_s;
const QString kUninstallKey =
    u"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmar"_s;
// What an installation holds besides the deployed files.
const QStringList kInstallersOwnFiles{u"installed-files.txt"_s, u"uninstall.exe"_s};
// The installer's wait for a client to end, and a margin for a busy machine on both sides.
constexpr int kCloseTimeoutMs = 10'000;

// Every file and folder under `root` (folders end in '/') with each file's content, or nothing
// when `root` is not there.
using Tree = QMap<QString, QByteArray>;
Tree treeOf(const QString& root) {
    Tree tree;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString relative = QDir(root).relativeFilePath(info.filePath());
        if (info.isDir()) {
            tree.insert(relative + u'/', {});
        } else {
            QFile file(info.filePath());
            tree.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
        }
    }
    return tree;
}

// One line a file or folder, each file with its size and a hash of its content: what the cases
// compare, so that a failure shows the lines that differ.
std::string listing(const Tree& tree) {
    std::string text;
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        text += it.key().toStdString();
        if (!it.key().endsWith(u'/')) {
            text += " (" + std::to_string(it.value().size()) + " bytes, " +
                    QCryptographicHash::hash(it.value(), QCryptographicHash::Sha1)
                        .toHex()
                        .left(12)
                        .toStdString() +
                    ")";
        }
        text += "\n";
    }
    return text;
}

// The deploy folder's files, as the deploy step listed them.
QStringList deployedFiles() {
    QFile list(kDeployFileList);
    if (!list.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// What an installation's folder holds, the user's `extra` besides: the deployed files (as the
// deploy folder has them), their folders, and the installer's own files (content not compared).
Tree installationTree(const Tree& extra = {}) {
    Tree tree = extra;
    const QString deployDir = QFileInfo(kClientExe).path();
    for (const QString& file : deployedFiles()) {
        QFile deployed(deployDir + u'/' + file);
        tree.insert(file, deployed.open(QIODevice::ReadOnly) ? deployed.readAll() : "?");
        for (qsizetype slash = file.indexOf(u'/'); slash > 0;
             slash = file.indexOf(u'/', slash + 1)) {
            tree.insert(file.left(slash + 1), {});
        }
    }
    for (const QString& own : kInstallersOwnFiles) {
        tree.insert(own, {});
    }
    return tree;
}

// `tree` with the installer's own files' content blanked, to compare with installationTree().
Tree withoutOwnContent(Tree tree) {
    for (const QString& own : kInstallersOwnFiles) {
        if (tree.contains(own)) {
            tree.insert(own, {});
        }
    }
    return tree;
}

// Makes `tree` (as treeOf gives it) under `root`.
bool plant(const QString& root, const Tree& tree) {
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (it.key().endsWith(u'/')) {
            if (!QDir().mkpath(root + u'/' + it.key())) {
                return false;
            }
            continue;
        }
        QDir().mkpath(QFileInfo(root + u'/' + it.key()).path());
        QFile file(root + u'/' + it.key());
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size()) {
            return false;
        }
    }
    return true;
}

// The user's files the folder held: names of the installation's folders and DLLs, a
// folder of a plugin kind that is never installed, and a note.
const Tree kUsersFiles{
    {u"styles/"_s, {}},
    {u"styles/site.css"_s, "body { color: teal; }\n"},
    {u"tls/"_s, {}},
    {u"tls/notes.txt"_s, "certificates to renew\n"},
    {u"platforms/"_s, {}},
    {u"platforms/x.txt"_s, "x\n"},
    {u"Qt6Core.dll"_s, "not a DLL, the user's own file\n"},
    {u"Qt6Extra.dll"_s, "matches Qt6*.dll\n"},
    {u"notes"_s, "kept\n"},
};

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
        desktopSession_.start(installerPrefix());
    }

    static void TearDownTestSuite() { desktopSession_.stop(); }

    void SetUp() override {
        if (!QFileInfo::exists(kClientExe) || !QFileInfo::exists(kInstaller)) {
            GTEST_SKIP() << "no cross-built client and installer at " << kInstaller.toStdString();
        }
        ASSERT_TRUE(home_.isValid());
        const QString trouble = desktopSession_.beginCase(desktop_, home_.path() + u"/Documents"_s);
        ASSERT_TRUE(trouble.isEmpty()) << trouble.toStdString();
        installerPrefix().deleteRegistryKey(kSchemeKey, desktopSession_.display());
        QDir(installDir()).removeRecursively();
        QFile::remove(shortcut());
        installerPrefix().deleteRegistryKey(kUninstallKey, desktopSession_.display());
    }

    void TearDown() override {
        // Clients of a failed case must not hold the folders of the next one.
        for (const QString& image : {u"quillmar.exe"_s, u"lingering-client.exe"_s}) {
            wineTool({u"taskkill"_s, u"/f"_s, u"/im"_s, image});
        }
    }

    Desktop& desktop() { return *desktop_; }

    void startInstallation(const QJsonObject& config) {
        installation_ = TestInstallation::start(config);
        ASSERT_NE(installation_, nullptr);
        const ToolRun trust =
            installerPrefix().trust(installation_->caFile(), desktopSession_.display());
        ASSERT_EQ(trust.exitCode, 0) << trust.err.toStdString();
    }

    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment env = installerPrefix().environment(desktopSession_.display(),
                                                                installation_->clientEnvironment());
        env.insert(u"QUILLMAR_CA_FILE"_s, windowsPath(installation_->caFile()));
        return env;
    }

    std::unique_ptr<Client> startClient(const QString& exe, const QStringList& arguments = {}) {
        auto client = std::make_unique<Client>(clientEnvironment(), installerPrefix().command(exe));
        EXPECT_TRUE(client->start(arguments)) << "wine did not start";
        return client;
    }

    ToolRun wineTool(const QStringList& arguments, int timeoutMs = kWineTimeoutMs) const {
        return installerPrefix().wine(arguments, desktopSession_.display(), timeoutMs);
    }

    RegistryTree registryTree(const QString& key) const {
        return installerPrefix().registryTree(key, desktopSession_.display());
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
                       !QFileInfo::exists(linuxFolder + u"/installed-files.txt"_s) &&
                       !QFileInfo::exists(linuxFolder + u"/uninstall.exe"_s);
            },
            60'000))
            << "the uninstaller did not finish";
        // Its last step, the folder itself when empty.
        QTest::qWait(1'000);
    }
    void uninstall() const {
        const QString exe = installedExeWindowsPath();
        uninstall(exe.left(exe.lastIndexOf(u'\\')), installDir());
        EXPECT_TRUE(waitUntil([] { return !QFileInfo::exists(installDir()); }, 30'000))
            << "the uninstaller left the program folder: " << listing(treeOf(installDir()));
    }

    static inline WineDesktop desktopSession_;
    std::optional<Desktop> desktop_;
    ClientHome home_;
    std::unique_ptr<TestInstallation> installation_;
};

TEST_F(WineInstaller, installsUpgradesOverARunningClientAndUninstalls) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ASSERT_EQ(install(), 0);
    EXPECT_TRUE(QFileInfo::exists(installedExe()));
    EXPECT_TRUE(QFileInfo::exists(installDir() + u"/platforms/qwindows.dll"_s));
    // Exactly the deploy folder, with the installer's own files; the list names its files, then
    // their folders, deepest first.
    EXPECT_EQ(listing(withoutOwnContent(treeOf(installDir()))), listing(installationTree()));
    QStringList listed;
    QStringList folders;
    for (QString file : deployedFiles()) {
        for (qsizetype slash = file.indexOf(u'/'); slash > 0;
             slash = file.indexOf(u'/', slash + 1)) {
            folders << file.left(slash).replace(u'/', u'\\') + u'\\';
        }
        listed << file.replace(u'/', u'\\');
    }
    folders.removeDuplicates();
    std::sort(folders.begin(), folders.end(), std::greater<>());
    QFile list(installDir() + u"/installed-files.txt"_s);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(list.readAll()), (listed + folders).join(u"\r\n"_s) + u"\r\n"_s);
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
    EXPECT_EQ(listing(withoutOwnContent(treeOf(installDir()))), listing(installationTree()));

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

// The folder, chosen with /D=: it holds other things and no installation of ours, so the
// installation goes into a Quillmar folder inside it; an upgrade with the same /D= and one without
// /D= (the remembered folder) go there too, and the uninstall removes that folder. What the
// chosen folder held stays as it was throughout.
TEST_F(WineInstaller, aChosenFolderKeepsWhatItHeldThroughInstallUpgradeAndUninstall) {
    const QString chosen = installerPrefix().userFolder() + u"/web"_s;
    const QString windowsChosen = u"C:\\users\\%1\\web"_s.arg(userName());
    const QString ours = chosen + u"/Quillmar"_s;
    QDir(chosen).removeRecursively();
    ASSERT_TRUE(plant(chosen, kUsersFiles));
    const auto chosenHoldsOnlyItsOwn = [&] {
        Tree tree = treeOf(chosen);
        for (const QString& key : tree.keys()) {
            if (key.startsWith(u"Quillmar/"_s)) {
                tree.remove(key);
            }
        }
        return tree;
    };

    ASSERT_EQ(wineTool({kInstaller, u"/S"_s, u"/D="_s + windowsChosen}).exitCode, 0);
    EXPECT_EQ(listing(chosenHoldsOnlyItsOwn()), listing(kUsersFiles));
    EXPECT_EQ(listing(withoutOwnContent(treeOf(ours))), listing(installationTree()));
    EXPECT_FALSE(QFileInfo::exists(installDir()));
    const QString windowsOurs = windowsChosen + u"\\Quillmar"_s;
    bool remembered = false;
    for (const RegistryValue& value : registryTree(kUninstallKey).values) {
        remembered |= value.name == u"InstallLocation"_s && value.data == windowsOurs;
    }
    EXPECT_TRUE(remembered) << "InstallLocation is not " << windowsOurs.toStdString();

    // The same /D= again: the installation there is found, no second Quillmar folder.
    ASSERT_EQ(wineTool({kInstaller, u"/S"_s, u"/D="_s + windowsChosen}).exitCode, 0);
    EXPECT_EQ(listing(chosenHoldsOnlyItsOwn()), listing(kUsersFiles));
    EXPECT_EQ(listing(withoutOwnContent(treeOf(ours))), listing(installationTree()));

    // Without /D=: the remembered folder, not the default one.
    ASSERT_EQ(install(), 0);
    EXPECT_FALSE(QFileInfo::exists(installDir())) << "the upgrade went to the default folder";
    EXPECT_EQ(listing(chosenHoldsOnlyItsOwn()), listing(kUsersFiles));
    EXPECT_EQ(listing(withoutOwnContent(treeOf(ours))), listing(installationTree()));

    ASSERT_NO_FATAL_FAILURE(uninstall(windowsOurs, ours));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(ours); }, 30'000))
        << "the uninstaller left " << listing(treeOf(ours));
    EXPECT_EQ(listing(treeOf(chosen)), listing(kUsersFiles));
    EXPECT_FALSE(registryTree(kUninstallKey).exists);
    QDir(chosen).removeRecursively();
}

// An empty folder chosen with /D= (or one not there yet) is used as it is.
TEST_F(WineInstaller, anEmptyChosenFolderIsUsedAsItIs) {
    const QString chosen = installerPrefix().userFolder() + u"/Empty"_s;
    const QString windowsChosen = u"C:\\users\\%1\\Empty"_s.arg(userName());
    QDir(chosen).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_EQ(wineTool({kInstaller, u"/S"_s, u"/D="_s + windowsChosen}).exitCode, 0);
    EXPECT_EQ(listing(withoutOwnContent(treeOf(chosen))), listing(installationTree()));
    ASSERT_NO_FATAL_FAILURE(uninstall(windowsChosen, chosen));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(chosen); }, 30'000))
        << "the uninstaller left " << listing(treeOf(chosen));
}

// Files the user put into the installation's own folder, some named like the installation's
// folders and DLLs, stay through an upgrade and the uninstall, and so do their folders.
TEST_F(WineInstaller, upgradeAndUninstallRemoveOnlyWhatWasInstalled) {
    ASSERT_EQ(install(), 0);
    ASSERT_TRUE(QFileInfo::exists(installedExe()));
    Tree added = kUsersFiles;
    added.remove(u"Qt6Core.dll"_s);  // the installation's own name: it would be replaced
    ASSERT_TRUE(plant(installDir(), added));

    ASSERT_EQ(install(), 0);
    EXPECT_EQ(listing(withoutOwnContent(treeOf(installDir()))), listing(installationTree(added)));

    ASSERT_NO_FATAL_FAILURE(
        uninstall(installedExeWindowsPath().section(u'\\', 0, -2), installDir()));
    EXPECT_EQ(listing(treeOf(installDir())), listing(added));
    EXPECT_FALSE(registryTree(kUninstallKey).exists);
    EXPECT_FALSE(QFileInfo::exists(shortcut()));
}

// An installation the first installer made (it kept no list) in a folder chosen with /D=, with
// the user's files in it: an upgrade without /D= goes there (the uninstall entry's folder) and
// replaces exactly what that installer shipped; the uninstall then leaves the user's files.
TEST_F(WineInstaller, anUpgradeReplacesWhatTheFirstInstallerInstalled) {
    if (!QFileInfo::exists(kMakensis)) {
        GTEST_SKIP() << "no makensis to make the first installer with";
    }
    const QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString firstInstaller = scratch.filePath(u"quillmar-first-setup.exe"_s);
    // Fast compression: only its files matter.
    const ToolRun made = runTool(
        kMakensis,
        {u"-V2"_s, u"-XSetCompressor /FINAL zlib"_s, u"-DVERSION=1.0.2"_s,
         u"-DDEPLOY_DIR="_s + QFileInfo(kClientExe).path(), u"-DOUT_FILE="_s + firstInstaller,
         u"-DLICENSE_FILE="_s + kLicenseFile, u"-DICON_FILE="_s + kIconFile, kFirstInstallerNsi},
        QProcessEnvironment::systemEnvironment(), 600'000);
    ASSERT_EQ(made.exitCode, 0) << made.out.toStdString() << made.err.toStdString();

    const QString chosen = installerPrefix().userFolder() + u"/Old"_s;
    const QString windowsChosen = u"C:\\users\\%1\\Old"_s.arg(userName());
    QDir(chosen).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_EQ(wineTool({firstInstaller, u"/S"_s, u"/D="_s + windowsChosen}).exitCode, 0);
    ASSERT_TRUE(QFileInfo::exists(chosen + u"/quillmar.exe"_s));
    ASSERT_TRUE(QFileInfo::exists(chosen + u"/uninstall.exe"_s));
    ASSERT_FALSE(QFileInfo::exists(chosen + u"/installed-files.txt"_s));
    Tree added = kUsersFiles;
    added.remove(u"Qt6Core.dll"_s);
    ASSERT_TRUE(plant(chosen, added));

    ASSERT_EQ(install(), 0);
    EXPECT_FALSE(QFileInfo::exists(installDir())) << "the upgrade went to the default folder";
    EXPECT_EQ(listing(withoutOwnContent(treeOf(chosen))), listing(installationTree(added)));

    ASSERT_NO_FATAL_FAILURE(uninstall(windowsChosen, chosen));
    EXPECT_EQ(listing(treeOf(chosen)), listing(added));
    QDir(chosen).removeRecursively();
}

// The installer waits for the client's process, not its window: a client whose window goes at
// once while its process stays a few seconds is over when the install ends; one that stays
// longer than the installer waits fails the silent install with status 2.
TEST_F(WineInstaller, anUpgradeWaitsForTheClientsProcessNotItsWindow) {
    if (!QFileInfo::exists(kLingeringClient)) {
        GTEST_SKIP() << "no stand-in client at " << kLingeringClient.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ASSERT_EQ(install(), 0);
    const QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    struct Row {
        const char* name;
        int lingerMs;
        int status;
    };
    for (const Row& row : {Row{"ends after its window", 4'000, 0},
                           Row{"outlives the wait", kCloseTimeoutMs + 30'000, 2}}) {
        SCOPED_TRACE(row.name);
        const QString ended = scratch.filePath(QString::fromUtf8(row.name).replace(u' ', u'-'));
        auto client =
            startClient(kLingeringClient, {QString::number(row.lingerMs), windowsPath(ended)});
        ASSERT_TRUE(waitUntil([&] { return desktop().windowCount() == 1; }, kScreenTimeoutMs))
            << "the stand-in's window did not show";
        EXPECT_EQ(install(), row.status);
        EXPECT_EQ(desktop().windowCount(), 0) << "the window was not asked to close";
        if (row.status == 0) {
            EXPECT_TRUE(QFileInfo::exists(ended)) << "the install ended before the client did";
            expectEnd(*client, 0);
        } else {
            EXPECT_FALSE(QFileInfo::exists(ended));
            EXPECT_TRUE(client->isRunning());
        }
        EXPECT_TRUE(QFileInfo::exists(installedExe()));
    }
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
