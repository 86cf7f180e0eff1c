// The client's .deb as a Debian machine meets it: its control fields and dependencies, its files,
// its desktop entry, lintian's verdict, and the unpacked client starting under Xvfb. The CTest
// fixture quillmar_package_make (make_package.cmake) runs `cpack -G DEB` into
// QUILLMAR_PACKAGE_DIR and unpacks the package into its root/ folder with `dpkg-deb -x`.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <memory>

#include "e2e_support.h"
#include "test_installation.h"

namespace quillmar::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kPackageDir = QStringLiteral(QUILLMAR_PACKAGE_DIR);
const QString kRoot = kPackageDir + u"/root"_s;
const QString kSourceDir = QStringLiteral(QUILLMAR_SOURCE_DIR);
const QString kDesktopEntry = u"/usr/share/applications/quillmar.desktop"_s;

constexpr int kWindowTimeoutMs = 20'000;
constexpr int kExitTimeoutMs = 10'000;
// lintian unpacks and checks the whole package: several seconds on a busy machine.
constexpr int kLintianTimeoutMs = 120'000;

ToolRun run(const QString& program, const QStringList& arguments, int timeoutMs = 30'000) {
    return runTool(program, arguments, QProcessEnvironment::systemEnvironment(), timeoutMs);
}

QString text(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).trimmed();
}

// The one .deb the fixture made; empty when there is none or more than one.
QString debFile() {
    const QStringList debs = QDir(kPackageDir).entryList({u"*.deb"_s}, QDir::Files);
    return debs.size() == 1 ? kPackageDir + u'/' + debs.first() : QString();
}

QString controlField(const QString& field) {
    return text(run(u"dpkg-deb"_s, {u"--field"_s, debFile(), field}).out);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Entry {
    QString mode;
    QString owner;
};

// `dpkg-deb -c` lines: mode, owner/group, size, date, time, path.
QMap<QString, Entry> packageEntries() {
    QMap<QString, Entry> entries;
    const ToolRun listing = run(u"dpkg-deb"_s, {u"--contents"_s, debFile()});
    for (const QString& line : QString::fromUtf8(listing.out).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() == 6) {
            entries.insert(fields[5], {fields[0], fields[1]});
        }
    }
    return entries;
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> desktopEntryKeys(const QString& path) {
    QMap<QString, QString> keys;
    bool inMainGroup = false;
    for (const QString& line : QString::fromUtf8(fileBytes(path)).split(u'\n')) {
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]"_s;
        } else if (const qsizetype equals = line.indexOf(u'='); inMainGroup && equals > 0) {
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }
    return keys;
}

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(debFile().isEmpty()) << "no package in " << dir(); }

    static std::string dir() { return kPackageDir.toStdString(); }
};

TEST_F(PackageTest, controlFieldsNameTheClientItsVersionAndTheMachine) {
    const QString architecture = text(run(u"dpkg"_s, {u"--print-architecture"_s}).out);
    const struct {
        QString field;
        QString expected;
    } cases[] = {
        {u"Package"_s, u"quillmar"_s},
        {u"Version"_s, QStringLiteral(QUILLMAR_VERSION)},
        {u"Architecture"_s, architecture},
        // The capture under Wayland goes through the portal.
        {u"Recommends"_s, u"xdg-desktop-portal"_s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(controlField(c.field), c.expected) << c.field.toStdString();
    }
    for (const QString& field : {u"Maintainer"_s, u"Section"_s, u"Homepage"_s, u"Description"_s}) {
        EXPECT_FALSE(controlField(field).isEmpty()) << field.toStdString();
    }
    const ToolRun info = run(u"dpkg-deb"_s, {u"--info"_s, debFile()});
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
}

// dpkg-shlibdeps writes each dependency with the lowest version that has the symbols the
// executable uses; a Depends line written by hand, or a library that was left out, fails here.
TEST_F(PackageTest, dependsNamesTheLibrariesTheClientLinksWithMinimumVersions) {
    const QString depends = controlField(u"Depends"_s);
    const QStringList libraryPackages = {
        u"libqt6core6"_s,     u"libqt6gui6"_s,  u"libqt6widgets6"_s, u"libqt6network6"_s,
        u"libqt6dbus6"_s,     u"libsodium23"_s, u"libdeflate0"_s,    u"libturbojpeg0"_s,
        u"libjpeg62-turbo"_s, u"libpng16-16"_s, u"libglib2.0-0"_s,   u"libc6"_s,
        u"libstdc++6"_s,
    };
    for (const QString& name : libraryPackages) {
        const QRegularExpression withVersion(u"(^|, )"_s + QRegularExpression::escape(name) +
                                             u" \\(>= [^)]+\\)(,|$)"_s);
        EXPECT_TRUE(withVersion.match(depends).hasMatch())
            << name.toStdString() << " missing in Depends: " << depends.toStdString();
    }
    // The client draws its glyphs and ships its icon as bitmaps, so it runs without Qt's SVG
    // module (which the Windows build cannot have); a new link to it shows here.
    EXPECT_FALSE(depends.contains(u"libqt6svg"_s)) << depends.toStdString();
}

// Tests, tools and benchmarks have no install rules; a new rule that ships one fails here.
TEST_F(PackageTest, holdsOnlyTheClientAndItsDesktopFilesOwnedByRoot) {
    const QMap<QString, Entry> entries = packageEntries();
    const QMap<QString, QString> expectedFiles = {
        {u"./usr/bin/quillmar"_s, u"-rwxr-xr-x"_s},
        {u"./usr/share/applications/quillmar.desktop"_s, u"-rw-r--r--"_s},
        {u"./usr/share/icons/hicolor/256x256/apps/quillmar.png"_s, u"-rw-r--r--"_s},
        {u"./usr/share/icons/hicolor/scalable/apps/quillmar.svg"_s, u"-rw-r--r--"_s},
        {u"./usr/share/man/man1/quillmar.1.gz"_s, u"-rw-r--r--"_s},
        {u"./usr/share/doc/quillmar/copyright"_s, u"-rw-r--r--"_s},
        {u"./usr/share/doc/quillmar/changelog.gz"_s, u"-rw-r--r--"_s},
        {u"./usr/share/lintian/overrides/quillmar"_s, u"-rw-r--r--"_s},
    };
    QMap<QString, QString> files;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        EXPECT_EQ(it->owner, u"root/root"_s) << it.key().toStdString();
        if (it->mode.startsWith(u'd')) {
            EXPECT_EQ(it->mode, u"drwxr-xr-x"_s) << it.key().toStdString();
        } else {
            files.insert(it.key(), it->mode);
        }
    }
    EXPECT_EQ(files, expectedFiles);
}

TEST_F(PackageTest, unpackedFilesComeFromTheProjectsAssets) {
    const struct {
        QString installed;
        QString source;
    } copies[] = {
        {u"/usr/share/icons/hicolor/256x256/apps/quillmar.png"_s, u"/assets/quillmar-256.png"_s},
        {u"/usr/share/icons/hicolor/scalable/apps/quillmar.svg"_s, u"/assets/quillmar.svg"_s},
        {kDesktopEntry, u"/assets/linux/quillmar.desktop"_s},
    };
    for (const auto& c : copies) {
        const QByteArray installed = fileBytes(kRoot + c.installed);
        EXPECT_FALSE(installed.isEmpty()) << c.installed.toStdString();
        EXPECT_EQ(installed, fileBytes(kSourceDir + c.source)) << c.installed.toStdString();
    }
    const ToolRun changelog =
        run(u"gzip"_s, {u"-dc"_s, kRoot + u"/usr/share/doc/quillmar/changelog.gz"_s});
    EXPECT_EQ(changelog.exitCode, 0);
    EXPECT_EQ(changelog.out, fileBytes(kSourceDir + u"/assets/changelog.txt"_s));
}

// The client carries DejaVu Sans Mono inside its executable, so the package must carry the
// font's licence, quoted from the copy beside the font.
TEST_F(PackageTest, shippedClientIsHardened) {
    const QString client = kRoot + u"/usr/bin/quillmar"_s;
    const QString dynamic = QString::fromUtf8(run(u"readelf"_s, {u"-dW"_s, client}).out);
    const QString segments = QString::fromUtf8(run(u"readelf"_s, {u"-lW"_s, client}).out);
    const QString symbols =
        QString::fromUtf8(run(u"readelf"_s, {u"--dyn-syms"_s, u"-W"_s, client}).out);
    // Full RELRO: the relocation table turns read-only once every symbol is bound at start-up.
    EXPECT_TRUE(segments.contains(u"GNU_RELRO"_s));
    EXPECT_TRUE(dynamic.contains(u"BIND_NOW"_s)) << dynamic.toStdString();
    // Stack canaries, and buffer functions that check their size (_FORTIFY_SOURCE): the
    // fortified variants are the __*_chk symbols other than the canary's own.
    EXPECT_TRUE(symbols.contains(u"__stack_chk_fail"_s));
    const QRegularExpression fortified(u"\\b__(?!stack_chk)[a-z_]+_chk\\b"_s);
    EXPECT_TRUE(fortified.match(symbols).hasMatch()) << "no fortified function is used";
}

TEST_F(PackageTest, copyrightNamesTheApacheLicenceAndQuotesTheEmbeddedFontsLicence) {
    const QString copyright =
        QString::fromUtf8(fileBytes(kRoot + u"/usr/share/doc/quillmar/copyright"_s));
    const QString source =
        QString::fromUtf8(fileBytes(kSourceDir + u"/assets/fonts/LICENSE-DejaVu.txt"_s));
    const QString licenceHeading = u"License: bitstream-vera\n"_s;
    const qsizetype from = source.indexOf(licenceHeading);
    ASSERT_GE(from, 0);
    const QString licence = source.mid(from, source.indexOf(u"\n\n"_s, from) - from + 1);
    EXPECT_TRUE(
        copyright.contains(u"\nFiles: *\nCopyright: 2026 the Quillmar developers\n"
                           u"License: Apache-2.0\n"_s))
        << "the client's own licence is not named";
    EXPECT_TRUE(copyright.contains(u"\nFiles: assets/fonts/DejaVuSansMono.ttf\n"_s));
    EXPECT_TRUE(copyright.contains(licence)) << "the font's licence is not quoted whole";
    EXPECT_GT(licence.count(u'\n'), 30);
}

TEST_F(PackageTest, desktopEntryIsValidAndOpensQuillmarLinksWithTheInstalledClient) {
    const QString entry = kRoot + kDesktopEntry;
    if (QStandardPaths::findExecutable(u"desktop-file-validate"_s).isEmpty()) {
        GTEST_SKIP() << "desktop-file-validate not installed (scripts/setup installs it)";
    }
    const ToolRun validation = run(u"desktop-file-validate"_s, {entry});
    EXPECT_EQ(validation.exitCode, 0);
    EXPECT_EQ(text(validation.out + validation.err), QString()) << "hints count as faults";

    const QMap<QString, QString> keys = desktopEntryKeys(entry);
    EXPECT_EQ(keys.value(u"Name"_s), u"Quillmar"_s);
    EXPECT_EQ(keys.value(u"Exec"_s), u"quillmar %u"_s);
    EXPECT_TRUE(QFileInfo(kRoot + u"/usr/bin/"_s + keys.value(u"Exec"_s).section(u' ', 0, 0))
                    .isExecutable());
    EXPECT_TRUE(keys.value(u"MimeType"_s)
                    .split(u';', Qt::SkipEmptyParts)
                    .contains(u"x-scheme-handler/quillmar"_s));
    EXPECT_EQ(keys.value(u"Terminal"_s), u"false"_s);
    const QString icon = keys.value(u"Icon"_s);
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_TRUE(
        QFile::exists(kRoot + u"/usr/share/icons/hicolor/256x256/apps/"_s + icon + u".png"_s));
    EXPECT_TRUE(
        QFile::exists(kRoot + u"/usr/share/icons/hicolor/scalable/apps/"_s + icon + u".svg"_s));
}

// Only the tags assets/linux/lintian-overrides names, each with its reason, are let through.
TEST_F(PackageTest, lintianFindsNoErrorOrWarning) {
    if (QStandardPaths::findExecutable(u"lintian"_s).isEmpty()) {
        GTEST_SKIP() << "lintian not installed (scripts/setup installs it)";
    }
    const ToolRun lintian =
        run(u"lintian"_s, {u"--fail-on"_s, u"error,warning"_s, debFile()}, kLintianTimeoutMs);
    EXPECT_EQ(lintian.exitCode, 0) << lintian.out.toStdString() << lintian.err.toStdString();
    EXPECT_EQ(text(lintian.out), QString());
}

// The unpacked executable, not the one in the build tree: it runs with the system's libraries
// only, in a throw-away home whose probe and download host point at the test installation.
TEST_F(PackageTest, unpackedClientShowsItsWindowAndEndsWithStatusZeroWhenClosed) {
    if (const QString missing = missingTools(); !missing.isEmpty()) {
        GTEST_SKIP() << "the start needs an X server: " << missing.toStdString();
    }
    XServer server;
    ASSERT_TRUE(server.start(QSize(1024, 768))) << "Xvfb did not start";
    const Desktop desktop(server.display());
    const std::unique_ptr<TestInstallation> installation = TestInstallation::start();
    ASSERT_TRUE(installation);
    const ClientHome home;
    ASSERT_TRUE(home.isValid());

    QProcess client;
    client.setProcessEnvironment(
        home.environment(installation->clientEnvironment(), server.display()));
    client.start(kRoot + u"/usr/bin/quillmar"_s, {});
    ASSERT_TRUE(client.waitForStarted(kWindowTimeoutMs)) << client.errorString().toStdString();
    const bool shown = waitUntil([&] { return desktop.windowId().has_value(); }, kWindowTimeoutMs);
    ASSERT_TRUE(shown) << "no window titled Quillmar: "
                       << client.readAllStandardError().toStdString();

    ASSERT_TRUE(desktop.closeWindow());
    ASSERT_TRUE(client.waitForFinished(kExitTimeoutMs));
    const QString errors = QString::fromUtf8(client.readAllStandardError());
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(crashLines(errors), QStringList()) << errors.toStdString();
}

}  // namespace
}  // namespace quillmar::e2e
