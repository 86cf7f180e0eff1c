// The Windows Installer package (assets/windows/quillmar.wxs, made with wixl) under Wine's
// msiexec, as company IT deploys it: a quiet install per machine with its Start-menu shortcut and
// its entry among the installed programs, the installed client started from that shortcut
// registering its own URL scheme, major upgrades (a rebuild of the same version, a higher
// version made from the same deploy folder, a refused downgrade), and a quiet uninstall that
// leaves Documents\quillmar alone. Then the packages signed by the build's signing step with a
// throw-away certificate: they still install, and WinVerifyTrust sees their signatures.
//
// One Xvfb and one Wine session serve every case; the prefix is its own (made once, Windows 10,
// kept in the build folder). Each case starts with no Quillmar installed and a fresh Documents
// folder. Wine hands only the low byte of msiexec's exit status to Linux: 1603 arrives as 67.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <iostream>
#include <memory>

#include "e2e_support.h"
#include "installation_log.h"
#include "signing_support.h"
#include "wine_session.h"

namespace quillmar::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kClientExe = QStringLiteral(QUILLMAR_WINE_CLIENT_EXE);
const QString kDeployDir = QStringLiteral(QUILLMAR_DEPLOY_DIR);
const QString kMsi = QStringLiteral(QUILLMAR_MSI);
const QString kRebuiltMsi = QStringLiteral(QUILLMAR_MSI_REBUILT);
const QString kUpgradeMsi = QStringLiteral(QUILLMAR_MSI_UPGRADE);
const QString kInstaller = QStringLiteral(QUILLMAR_WINE_INSTALLER);
const QString kVerifyTrust = QStringLiteral(QUILLMAR_VERIFY_TRUST);
const QString kPrefix = QStringLiteral(QUILLMAR_WINE_MSI_PREFIX);
const QString kVersion = QStringLiteral(QUILLMAR_VERSION_TEXT);
const QString kUpgradeVersion = QStringLiteral(QUILLMAR_UPGRADE_VERSION_TEXT);
const QString kMsiextract = QStringLiteral(QUILLMAR_MSIEXTRACT);

// msiexec on a busy machine: generous, as nothing here measures time.
constexpr int kMsiexecTimeoutMs = 300'000;
constexpr int kScreenTimeoutMs = 60'000;
constexpr int kExitTimeoutMs = 30'000;

const QString kInstalledExe = u"C:\\Program Files\\Quillmar\\quillmar.exe"_s;
const QString kSchemeKey = u"HKCU\\Software\\Classes\\quillmar"_s;
const QString kMachineSchemeKey = u"HKLM\\Software\\Classes\\quillmar"_s;
const QString kProductsKey = u"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"_s;

// WinVerifyTrust's answers, as verify-trust.exe prints them.
const QString kTrusted = u"0x00000000"_s;
const QString kNoSignature = u"0x800b0100"_s;  // TRUST_E_NOSIGNATURE
const QString kBadDigest = u"0x80096010"_s;    // TRUST_E_BAD_DIGEST

const WinePrefix& msiPrefix() {
    static const WinePrefix prefix(kPrefix);
    return prefix;
}

// Why nothing can run here, or empty.
QString missingPackages() {
    if (!QFileInfo::exists(kClientExe)) {
        return u"the Windows client is not cross-built here. Build its toolchain once with "
               "`scripts/windows-toolchain` (about 45 minutes), then configure again."_s;
    }
    for (const QString& package : {kMsi, kRebuiltMsi, kUpgradeMsi}) {
        if (!QFileInfo::exists(package)) {
            return u"no MSI at %1: wixl is not installed (scripts/setup installs msitools and "
                   "wixl), or the packages were not built"_s.arg(package);
        }
    }
    if (kMsiextract.isEmpty()) {
        return u"msiextract is not installed (scripts/setup installs msitools)"_s;
    }
    return {};
}

// Every file under `root` with its content's SHA-256, by path relative to `root`.
using Tree = QMap<QString, QByteArray>;
Tree treeOf(const QString& root) {
    Tree tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(root).relativeFilePath(path),
                    QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256).toHex());
    }
    return tree;
}

// One line a file with the start of its hash: what the cases compare, so that a failure shows
// the lines that differ.
std::string listing(const Tree& tree) {
    std::string text;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        text += it.key().toStdString() + " " + it.value().left(16).toStdString() + "\n";
    }
    return text;
}

// What a package installs into Program Files\Quillmar, unpacked on Linux with msiextract; each
// package once. The expectation comes from the package itself, not from the deploy folder, which
// a later build of the client may have redone since the upgrade packages were made.
const Tree& contentOf(const QString& package) {
    static QMap<QString, Tree> unpacked;
    static QTemporaryDir folder;
    if (!unpacked.contains(package)) {
        const QString into = folder.filePath(QString::number(unpacked.size()));
        const ToolRun run = runTool(kMsiextract, {u"-C"_s, into, package},
                                    QProcessEnvironment::systemEnvironment(), 300'000);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        unpacked.insert(package, treeOf(into + u"/Quillmar"_s));
    }
    return unpacked[package];
}

// An installed product as "Programs and Features" lists it.
struct Product {
    QString code;  // the ProductCode, the name of its uninstall key
    QString version;
    QString publisher;
};

class WineMsi : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!missingPackages().isEmpty()) {
            return;
        }
        desktopSession_.start(msiPrefix());
    }

    static void TearDownTestSuite() { desktopSession_.stop(); }

    void SetUp() override {
        ASSERT_TRUE(desktopSession_.ready())
            << "Xvfb, the Wine prefix or its session did not start";
        ASSERT_TRUE(scratch_.isValid() && home_.isValid());
        desktop_.emplace(desktopSession_.display());
        ASSERT_TRUE(QDir().mkpath(documents()));
        ASSERT_TRUE(msiPrefix().pointDocumentsAt(documents()));
        // What an earlier, failed run may have left.
        for (const Product& product : installedProducts()) {
            msiexec({u"/x"_s, product.code}, u"cleanup"_s);
        }
        ASSERT_TRUE(installedProducts().isEmpty());
        msiPrefix().deleteRegistryKey(kSchemeKey, display());
    }

    void TearDown() override { wine({u"taskkill"_s, u"/f"_s, u"/im"_s, u"quillmar.exe"_s}); }

    QString display() const { return desktopSession_.display(); }
    QString documents() const { return home_.path() + u"/Documents"_s; }

    ToolRun wine(const QStringList& arguments, int timeoutMs = kMsiexecTimeoutMs) const {
        return msiPrefix().wine(arguments, display(), timeoutMs);
    }

    // `msiexec ARGUMENTS /qn` with a verbose log, which it returns along with the run.
    ToolRun msiexec(const QStringList& arguments, const QString& logName,
                    QString* logText = nullptr) {
        const QString log = scratch_.filePath(logName + u".log"_s);
        QFile::remove(log);
        const ToolRun run = wine(QStringList{u"msiexec"_s} + arguments +
                                 QStringList{u"/qn"_s, u"/l*v"_s, windowsPath(log)});
        if (logText) {
            *logText = QString::fromUtf8(fileBytes(log));
        }
        return run;
    }

    // Every installed product named Quillmar.
    QList<Product> installedProducts() const {
        const RegistryTree tree = msiPrefix().registryTree(kProductsKey, display());
        QMap<QString, Product> byKey;
        QStringList quillmar;
        for (const RegistryValue& value : tree.values) {
            Product& product = byKey[value.key];
            product.code = value.key.section(u'\\', -1);
            if (value.name == u"DisplayName"_s && value.data == u"Quillmar"_s) {
                quillmar << value.key;
            } else if (value.name == u"DisplayVersion"_s) {
                product.version = value.data;
            } else if (value.name == u"Publisher"_s) {
                product.publisher = value.data;
            }
        }
        QList<Product> products;
        for (const QString& key : quillmar) {
            products << byKey.value(key);
        }
        return products;
    }

    QString installDir() const { return kPrefix + u"/drive_c/Program Files/Quillmar"_s; }

    // A Windows path of the C: drive as a path on Linux.
    QString linuxPath(QString windowsPath) const {
        windowsPath.replace(u'\\', u'/');
        return kPrefix + u"/drive_c"_s + windowsPath.mid(2);
    }

    // The shortcut's Windows path: in the folder msiexec resolved for ProgramMenuFolder, which
    // its verbose log records (Wine resolves it to the user's Start menu even for a per-machine
    // install; Windows to the one of all users).
    static QString shortcutIn(const QString& log) {
        static const QRegularExpression property(
            u"Property\\(S\\): ProgramMenuFolder = (C:\\\\[^\\r\\n]*)"_s);
        QString folder;
        for (auto it = property.globalMatch(log); it.hasNext();) {
            folder = it.next().captured(1);
        }
        return folder.isEmpty() ? QString() : folder + u"Quillmar.lnk"_s;
    }

    // Exactly what `package` carries, installed; the shortcut there, naming the installed
    // program.
    void expectInstalled(const QString& package, const QString& log) {
        const Tree& carried = contentOf(package);
        ASSERT_FALSE(carried.isEmpty());
        EXPECT_EQ(listing(treeOf(installDir())), listing(carried));
        const QString shortcut = linuxPath(shortcutIn(log));
        ASSERT_FALSE(shortcutIn(log).isEmpty()) << "no ProgramMenuFolder in the log";
        EXPECT_TRUE(fileBytes(shortcut).contains(kInstalledExe.toLatin1()))
            << "no shortcut to " << kInstalledExe.toStdString() << " at " << shortcut.toStdString();
    }

    void expectOneProduct(const QString& version) {
        const QList<Product> products = installedProducts();
        ASSERT_EQ(products.size(), 1);
        EXPECT_EQ(products.first().version, version);
        EXPECT_EQ(products.first().publisher, u"Ombrelan"_s);
    }

    // The environment of a client that talks only to the test's installation, whose CA the
    // prefix trusts.
    QProcessEnvironment clientEnvironment() {
        installation_ = TestInstallation::start(withoutUpdate());
        EXPECT_NE(installation_, nullptr);
        if (!installation_) {
            return {};
        }
        const ToolRun trust = msiPrefix().trust(installation_->caFile(), display());
        EXPECT_EQ(trust.exitCode, 0) << trust.err.toStdString();
        QProcessEnvironment env =
            msiPrefix().environment(display(), installation_->clientEnvironment());
        env.insert(u"QUILLMAR_CA_FILE"_s, windowsPath(installation_->caFile()));
        return env;
    }

    // Whether a quillmar.exe runs in the prefix, as wmic lists the processes (in UTF-16).
    bool clientRunning() const {
        const ToolRun run = msiPrefix().wine({u"wmic"_s, u"process"_s, u"get"_s, u"name"_s},
                                             display(), kMsiexecTimeoutMs);
        const QString names = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(run.out.constData()), run.out.size() / 2);
        return run.exitCode != 0 || names.contains(u"quillmar.exe"_s, Qt::CaseInsensitive);
    }

    // verify-trust.exe's answer for `file`.
    QString trustOf(const QString& file) {
        const ToolRun run = wine({kVerifyTrust, windowsPath(file)});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QString::fromUtf8(run.out).trimmed();
    }

    static inline WineDesktop desktopSession_;
    QTemporaryDir scratch_;
    ClientHome home_;
    std::optional<Desktop> desktop_;
    std::unique_ptr<TestInstallation> installation_;
};

TEST_F(WineMsi,
       quietInstallForTheMachineThenTheClientFromItsShortcutAndAnUninstallThatKeepsDocuments) {
    QString log;
    const ToolRun install = msiexec({u"/i"_s, windowsPath(kMsi)}, u"install"_s, &log);
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    // The package carries the whole deploy folder, which it installs.
    EXPECT_EQ(listing(contentOf(kMsi)), listing(treeOf(kDeployDir)));
    ASSERT_NO_FATAL_FAILURE(expectInstalled(kMsi, log));
    ASSERT_NO_FATAL_FAILURE(expectOneProduct(kVersion));
    EXPECT_TRUE(log.contains(u"Property(S): ALLUSERS = 1"_s)) << "not installed per machine";
    // The package writes no URL scheme: each user's client does.
    EXPECT_FALSE(msiPrefix().registryTree(kSchemeKey, display()).exists);
    EXPECT_FALSE(msiPrefix().registryTree(kMachineSchemeKey, display()).exists);

    // Started as a user starts it, from the Start menu: start opens the shortcut (and does not
    // wait for what it started, even with /wait).
    const QProcessEnvironment environment = clientEnvironment();
    ASSERT_NE(installation_, nullptr);
    const ToolRun started = runTool(msiPrefix().command(u"start"_s).first(),
                                    msiPrefix().command(u"start"_s).mid(1) << shortcutIn(log),
                                    environment, kMsiexecTimeoutMs);
    ASSERT_EQ(started.exitCode, 0) << started.out.toStdString() << started.err.toStdString();
    ASSERT_FALSE(waitForWindow(*desktop_, loginShown, kScreenTimeoutMs).isNull())
        << "the installed client showed no sign-in window";
    const RegistryTree scheme = msiPrefix().registryTree(kSchemeKey, display());
    EXPECT_TRUE(scheme.values.contains(
        RegistryValue{u"HKEY_CURRENT_USER\\Software\\Classes\\quillmar\\shell\\open\\command"_s,
                      u"(Default)"_s, u"REG_SZ"_s, u"\"%1\" \"%2\""_s.arg(kInstalledExe, u"%1"_s)}))
        << "the scheme does not name the installed client";
    ASSERT_TRUE(desktop_->closeWindow());
    ASSERT_TRUE(waitUntil([&] { return !clientRunning(); }, kExitTimeoutMs))
        << "the client did not end";

    // The client made its box; a capture lies beside it, as after a tracked cycle.
    const QString userFolder = documents() + u"/quillmar"_s;
    ASSERT_TRUE(QFileInfo::exists(userFolder + u"/db.box"_s));
    QFile capture(userFolder + u"/original.png"_s);
    ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
    capture.write(QByteArray(4096, 'q'));
    capture.close();
    const Tree before = treeOf(userFolder);

    const QString code = installedProducts().value(0).code;
    const ToolRun uninstall = msiexec({u"/x"_s, code}, u"uninstall"_s);
    ASSERT_EQ(uninstall.exitCode, 0) << uninstall.err.toStdString();
    EXPECT_TRUE(installedProducts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(installDir())) << "Program Files\\Quillmar stayed";
    EXPECT_FALSE(QFileInfo::exists(linuxPath(shortcutIn(log)))) << "the shortcut stayed";
    EXPECT_EQ(treeOf(userFolder), before) << "Documents\\quillmar was touched";
}

TEST_F(WineMsi, eachPackageReplacesTheOneBeforeAndAnOlderVersionIsRefused) {
    struct Step {
        const char* name;
        QString package;
        QString installedAfter;  // the version installed after the step
        bool accepted;
    };
    const QList<Step> steps{
        {"the first version", kMsi, kVersion, true},
        // Made again from the same folder: a product code of its own, the same version.
        {"a rebuild of the same version", kRebuiltMsi, kVersion, true},
        {"a higher version", kUpgradeMsi, kUpgradeVersion, true},
        {"the first version over the higher one", kMsi, kUpgradeVersion, false},
    };
    QString previousCode;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QString log;
        const ToolRun run = msiexec({u"/i"_s, windowsPath(step.package)}, u"upgrade"_s, &log);
        if (step.accepted) {
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            ASSERT_NO_FATAL_FAILURE(expectOneProduct(step.installedAfter));
            const QString code = installedProducts().value(0).code;
            EXPECT_NE(code, previousCode) << "the installed product was not replaced";
            if (!previousCode.isEmpty()) {
                EXPECT_TRUE(log.contains(u"Property(S): WIX_UPGRADE_DETECTED = "_s + previousCode))
                    << "the earlier product was not found as one to replace";
            }
            previousCode = code;
            // Removing the old product must leave every file of the new one.
            ASSERT_NO_FATAL_FAILURE(expectInstalled(step.package, log));
        } else {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_TRUE(log.contains(u"Property(S): WIX_DOWNGRADE_DETECTED = "_s + previousCode))
                << "refused, but not for the newer version";
            ASSERT_NO_FATAL_FAILURE(expectOneProduct(step.installedAfter));
            EXPECT_EQ(installedProducts().value(0).code, previousCode);
            EXPECT_EQ(listing(treeOf(installDir())), listing(contentOf(kUpgradeMsi)));
        }
    }
    const ToolRun uninstall = msiexec({u"/x"_s, previousCode}, u"uninstall"_s);
    EXPECT_EQ(uninstall.exitCode, 0);
    EXPECT_TRUE(installedProducts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(installDir()));
}

// The build's signing step on copies of the three files it signs. Wine's WinVerifyTrust checks a
// program's digest (a changed byte gives TRUST_E_BAD_DIGEST) but not an MSI's, and it trusts the
// throw-away certificate without its being in any store; windows_signing checks every digest
// with osslsigncode.
TEST_F(WineMsi, signedPackagesStillInstallAndWinVerifyTrustSeesTheirSignatures) {
    const QString missing = missingSigningTools();
    if (!missing.isEmpty()) {
        GTEST_SKIP() << missing.toStdString();
    }
    ASSERT_TRUE(QFileInfo::exists(kVerifyTrust)) << "verify-trust.exe was not built";
    ASSERT_TRUE(QFileInfo::exists(kInstaller));
    QString error;
    const std::optional<SigningCertificate> certificate =
        makeSigningCertificate(scratch_.path(), u"throw away"_s, &error);
    ASSERT_TRUE(certificate.has_value()) << error.toStdString();
    QStringList signedCopies;
    for (const QString& file : {kClientExe, kInstaller, kMsi}) {
        signedCopies << scratch_.filePath(u"signed-"_s + QFileInfo(file).fileName());
        ASSERT_TRUE(QFile::copy(file, signedCopies.last()));
    }
    const ToolRun signing = runSignScript(signedCopies, signingEnvironment(certificate));
    ASSERT_EQ(signing.exitCode, 0) << signing.out.toStdString() << signing.err.toStdString();

    struct Row {
        QString file;
        QString expected;
    };
    QList<Row> rows{{kClientExe, kNoSignature}, {kInstaller, kNoSignature}, {kMsi, kNoSignature}};
    for (const QString& copy : signedCopies) {
        rows << Row{copy, kTrusted};
    }
    for (const QString& copy : signedCopies.mid(0, 2)) {
        const QString flipped = scratch_.filePath(u"flipped-"_s + QFileInfo(copy).fileName());
        ASSERT_TRUE(QFile::copy(copy, flipped));
        const std::optional<qint64> covered = coveredByteOffset(flipped);
        ASSERT_TRUE(covered && flipByte(flipped, *covered));
        rows << Row{flipped, kBadDigest};
    }
    for (const Row& row : rows) {
        EXPECT_EQ(trustOf(row.file), row.expected) << row.file.toStdString();
    }

    // Signed, the MSI installs and uninstalls as before.
    QString log;
    const ToolRun install = msiexec({u"/i"_s, windowsPath(signedCopies[2])}, u"signed"_s, &log);
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectOneProduct(kVersion));
    EXPECT_EQ(listing(treeOf(installDir())), listing(contentOf(kMsi)));
    EXPECT_EQ(msiexec({u"/x"_s, installedProducts().value(0).code}, u"signed-x"_s).exitCode, 0);
    EXPECT_TRUE(installedProducts().isEmpty());

    // Signed, the NSIS installer still passes its own integrity check and installs.
    const QString folder = scratch_.filePath(u"nsis"_s);
    const ToolRun nsis = wine({signedCopies[1], u"/S"_s, u"/D="_s + windowsPath(folder)});
    EXPECT_EQ(nsis.exitCode, 0) << nsis.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + u"/quillmar.exe"_s));
    if (QFileInfo::exists(folder + u"/uninstall.exe"_s)) {
        // In place (_?=), so that the run ends with the uninstall.
        wine({folder + u"/uninstall.exe"_s, u"/S"_s, u"_?="_s + windowsPath(folder)});
    }
}

}  // namespace
}  // namespace quillmar::e2e

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const QString missing = quillmar::e2e::missingPackages();
    if (!missing.isEmpty()) {
        std::cout << "SKIPPED: " << missing.toStdString() << "\n";
        return 0;
    }
    return RUN_ALL_TESTS();
}
