// The start-up URL and the scheme registration on Linux desktops: the desktop entry and
// mimeapps.list written into a temporary home, then read back by GIO itself where it is installed.

#include "platform/url_scheme.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <vector>

#include "platform/linux/xdg_url_scheme_registrar.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using namespace Qt::Literals::StringLiterals;

// An empty list or the program alone gives a null string. Otherwise the second element comes back
// exactly as given: spaces are not trimmed, the scheme is not checked, option-like text is not
// skipped, and later elements are ignored.
TEST(StartupUrl, isTheFirstArgumentAfterTheProgram) {
    const std::vector<std::pair<QStringList, QString>> cases{
        {{}, QString()},
        {{u"/opt/quillmar/quillmar"_s}, QString()},
        {{u"quillmar"_s, u"quillmar://start"_s}, u"quillmar://start"_s},
        {{u"quillmar"_s, QString()}, QString()},
        {{u"quillmar"_s, u" quillmar://stop?a=ş ğ "_s, u"second"_s}, u" quillmar://stop?a=ş ğ "_s},
        {{u"quillmar"_s, u"--not-an-option"_s}, u"--not-an-option"_s},
    };
    for (const auto& [arguments, url] : cases) {
        // Joining with '|' shows where each argument begins and ends in the failure message.
        EXPECT_EQ(startupUrl(arguments), url) << arguments.join(u'|').toStdString();
    }
}

// The Exec quoting of the desktop entry rules: inside double quotes ", `, $ and \ take a
// backslash, then the string-value escapes double every backslash; '%' becomes "%%".
TEST(DesktopEntryExec, quotesThePathForTheExecKey) {
    // Worked cases: in `/a "b"/q` each quote first gets a backslash, and that backslash is then
    // doubled, giving \\" in the file; $ and ` become \\$ and \\` in the same way, and one
    // backslash becomes four. A '%' in the path becomes "%%", so a "%u" inside the path is not a
    // field code, and only the trailing %u is one. A real newline and tab become the two-character
    // \n and \t, and shell characters such as ; < > | & * ? # ( ) ~ and single quotes pass
    // unchanged inside the double quotes.
    const std::vector<std::pair<QString, QString>> cases{
        {u"/opt/quillmar/quillmar"_s, uR"("/opt/quillmar/quillmar" %u)"_s},
        {u"/home/ayşe/Program Files/İş ğı/q"_s, uR"("/home/ayşe/Program Files/İş ğı/q" %u)"_s},
        {uR"(/a "b"/q)"_s, uR"("/a \\"b\\"/q" %u)"_s},
        {u"/a/$HOME/`id`/q"_s, uR"("/a/\\$HOME/\\`id\\`/q" %u)"_s},
        {uR"(/a\b/q)"_s, uR"("/a\\\\b/q" %u)"_s},
        {u"/a/100%/%u/q"_s, uR"("/a/100%%/%%u/q" %u)"_s},
        {u"/a/new\nline\ttab/q"_s, uR"("/a/new\nline\ttab/q" %u)"_s},
        {u"/a/'single';<>|&*?#()~/q"_s, uR"("/a/'single';<>|&*?#()~/q" %u)"_s},
    };
    for (const auto& [path, exec] : cases) {
        EXPECT_EQ(desktopEntryExec(path), exec) << path.toStdString();
    }
}

// HOME, XDG_DATA_HOME and XDG_CONFIG_HOME pointed into a temporary folder for the test's length.
class XdgRegistrarTest : public ::testing::Test {
protected:
    // Every variable in kVariables is saved so the destructor can restore it. XDG_DATA_DIRS points
    // at a "system" folder under root, so the only installed entries are the ones the tests write
    // there.
    XdgRegistrarTest() {
        for (const char* name : kVariables) {
            saved_.push_back(qgetenv(name));
        }
        root = QString::fromStdString(dir_.path().string());
        home = root + u"/home"_s;
        dataHome = home + u"/data"_s;
        configHome = home + u"/config"_s;
        QDir().mkpath(home);
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
        qputenv("XDG_DATA_DIRS", (root + u"/system"_s).toUtf8());
    }
    // A null QByteArray from qgetenv means the variable was unset, so it is unset again rather
    // than set to empty.
    ~XdgRegistrarTest() override {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (saved_[i].isNull()) {
                qunsetenv(kVariables[i]);
            } else {
                qputenv(kVariables[i], saved_[i]);
            }
        }
    }

    QString entryPath() const { return dataHome + u"/applications/quillmar.desktop"_s; }
    QString mimeAppsPath() const { return configHome + u"/mimeapps.list"_s; }

    // Returns a marker when the file can't be opened, so a missing or unreadable file shows up in
    // an EXPECT_EQ as that text and not as an empty file.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    // Because this helper returns void, a failing ASSERT_TRUE leaves only the helper, not the
    // calling test.
    static void write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The exact entry the registrar is expected to write for `executable`, used to compare whole
    // files byte for byte.
    static QByteArray entryFor(const QString& executable) {
        return "[Desktop Entry]\nType=Application\nName=Quillmar\nExec=" +
               desktopEntryExec(executable).toUtf8() +
               "\nMimeType=x-scheme-handler/quillmar;\nNoDisplay=true\nTerminal=false\n";
    }

    // PATH is included because one test replaces it.
    static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                                 "XDG_DATA_DIRS", "PATH"};
    testing::TempDir dir_;
    std::vector<QByteArray> saved_;
    QString root;
    QString home;
    QString dataHome;
    QString configHome;
};

// The one line the registrar is expected to add or replace in the [Default Applications] group.
constexpr char kHandlerLine[] = "x-scheme-handler/quillmar=quillmar.desktop";

TEST_F(XdgRegistrarTest, entryNamesTheExecutableQuoted) {
    // The double quotes in the folder name must come out as \\" in the Exec line, as the quoting
    // rules above require; the executable does not need to exist for registration.
    const QString executable = home + u"/Program Files/Çalışma ğİı \"q\"/quillmar"_s;
    XdgUrlSchemeRegistrar registrar;
    const Status status = registrar.registerScheme(executable);
    ASSERT_TRUE(status.ok()) << status.message();
    const QByteArray expectedExec =
        "Exec=\"" + home.toUtf8() + "/Program Files/Çalışma ğİı \\\\\"q\\\\\"/quillmar\" %u\n";
    EXPECT_EQ(read(entryPath()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quillmar\n" +
                  expectedExec +
                  "MimeType=x-scheme-handler/quillmar;\n"
                  "NoDisplay=true\n"
                  "Terminal=false\n");
}

// A package's entry for all users that runs this executable serves as the handler; a copy in the
// user's folder would hide it from the menu, so none is written and an earlier hidden one goes.
// An installed entry for another executable changes nothing.
TEST_F(XdgRegistrarTest, anInstalledEntryForThisExecutableGetsNoUserCopy) {
    const QString bin = root + u"/bin"_s;
    const QString executable = bin + u"/quillmar"_s;
    write(executable, "#!/bin/sh\n");
    QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", bin.toUtf8());
    const QString installed = root + u"/system/applications/quillmar.desktop"_s;
    struct Case {
        QByteArray exec;
        bool userCopy;
    };
    // A bare "quillmar %u" found through PATH and the quoted full path both name this executable,
    // so the user's copy goes; /usr/games/quillmar is another program, so the copy stays. In every
    // round mimeapps.list names the entry.
    for (const Case& c :
         {Case{"quillmar %u", false}, Case{"\"" + executable.toUtf8() + "\" %u", false},
          Case{"/usr/games/quillmar %u", true}}) {
        SCOPED_TRACE(c.exec.toStdString());
        write(installed, "[Desktop Entry]\nType=Application\nName=Quillmar\nExec=" + c.exec +
                             "\nMimeType=x-scheme-handler/quillmar;\n");
        // Each round begins with the user's entry in place, as an earlier registration would leave
        // it, so its removal or survival can be seen.
        write(entryPath(), entryFor(executable));
        ASSERT_TRUE(XdgUrlSchemeRegistrar().registerScheme(executable).ok());
        EXPECT_EQ(QFile::exists(entryPath()), c.userCopy);
        EXPECT_EQ(read(mimeAppsPath()),
                  QByteArray("[Default Applications]\n") + kHandlerLine + '\n');
    }
    // A user's own entry of that name is never removed.
    write(installed, "[Desktop Entry]\nExec=quillmar %u\n");
    write(entryPath(), "[Desktop Entry]\nName=Mine\n");
    ASSERT_TRUE(XdgUrlSchemeRegistrar().registerScheme(executable).ok());
    EXPECT_EQ(read(entryPath()), "[Desktop Entry]\nName=Mine\n");
}

TEST_F(XdgRegistrarTest, defaultsToFoldersUnderHome) {
    // An unset XDG_DATA_HOME and a relative XDG_CONFIG_HOME both fall back to ~/.local/share and
    // ~/.config under HOME.
    qunsetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    ASSERT_TRUE(XdgUrlSchemeRegistrar().registerScheme(u"/opt/q/quillmar"_s).ok());
    EXPECT_EQ(read(home + u"/.local/share/applications/quillmar.desktop"_s),
              entryFor(u"/opt/q/quillmar"_s));
    EXPECT_EQ(read(home + u"/.config/mimeapps.list"_s),
              QByteArray("[Default Applications]\n") + kHandlerLine + '\n');
}

// Every line but the handler's stays byte for byte: comments, blank lines, other groups, the same
// key in other groups, longer keys, carriage returns, a missing final newline.
TEST_F(XdgRegistrarTest, mimeAppsKeepsEveryOtherLine) {
    const QByteArray handler = kHandlerLine;
    struct Case {
        const char* name;
        std::optional<QByteArray> before;  // no file when empty
        QByteArray after;
    };
    // Only the key in [Default Applications] is replaced, in place and without its surrounding
    // spaces; the same key in another group and the longer quillmarx key are left alone. A missing
    // key goes after the group's last non-blank line, a comment included, and before any blank
    // lines. A missing group is added after a blank line, and a newline is first added to an
    // unterminated last line. Of duplicate keys, the first is replaced and the rest are removed.
    const std::vector<Case> cases{
        {"missing file", std::nullopt, "[Default Applications]\n" + handler + '\n'},
        {"empty file", QByteArray(), "[Default Applications]\n" + handler + '\n'},
        {"key replaced among others",
         "# mine\n[Added Associations]\r\nx-scheme-handler/quillmar=old.desktop;\r\n\n"
         "[Default Applications]\ntext/html=firefox.desktop\n"
         "  x-scheme-handler/quillmar = old.desktop\nx-scheme-handler/quillmarx=x.desktop\n\n"
         "[Removed Associations]\nimage/png=gimp.desktop;\n",
         "# mine\n[Added Associations]\r\nx-scheme-handler/quillmar=old.desktop;\r\n\n"
         "[Default Applications]\ntext/html=firefox.desktop\n" +
             handler +
             "\nx-scheme-handler/quillmarx=x.desktop\n\n"
             "[Removed Associations]\nimage/png=gimp.desktop;\n"},
        {"key added at the end of its group",
         "[Default Applications]\ntext/html=firefox.desktop\n# last of the group\n\n\n"
         "[Added Associations]\nimage/png=gimp.desktop;\n",
         "[Default Applications]\ntext/html=firefox.desktop\n# last of the group\n" + handler +
             "\n\n\n[Added Associations]\nimage/png=gimp.desktop;\n"},
        {"group added after a last line without newline",
         "[Added Associations]\nimage/png=gimp.desktop;",
         "[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\n" + handler +
             '\n'},
        {"last group without final newline", "[Default Applications]\ntext/html=a.desktop",
         "[Default Applications]\ntext/html=a.desktop\n" + handler + '\n'},
        {"duplicates of the key",
         "[Default Applications]\nx-scheme-handler/quillmar=a.desktop\n"
         "text/html=b.desktop\nx-scheme-handler/quillmar=c.desktop\n",
         "[Default Applications]\n" + handler + "\ntext/html=b.desktop\n"},
        {"header only, no newline", "[Default Applications]",
         "[Default Applications]\n" + handler + '\n'},
    };
    for (const Case& c : cases) {
        // Every case starts from its own file, or from none, because the loop shares one fixture.
        QFile::remove(mimeAppsPath());
        if (c.before.has_value()) {
            write(mimeAppsPath(), *c.before);
        }
        const Status status = XdgUrlSchemeRegistrar().registerScheme(u"/opt/q/quillmar"_s);
        EXPECT_TRUE(status.ok()) << c.name << ": " << (status.ok() ? "" : status.message());
        EXPECT_EQ(read(mimeAppsPath()), c.after) << c.name;
    }
}

// Registering from a new place rewrites the Exec in the desktop entry; mimeapps.list already names
// the entry, so its bytes stay as the first registration left them.
TEST_F(XdgRegistrarTest, rewritesAfterTheExecutableMoved) {
    XdgUrlSchemeRegistrar registrar;
    write(mimeAppsPath(), "[Default Applications]\ntext/html=a.desktop\n");
    ASSERT_TRUE(registrar.registerScheme(u"/opt/old place/quillmar"_s).ok());
    const QByteArray firstMimeApps = read(mimeAppsPath());
    ASSERT_TRUE(registrar.registerScheme(u"/home/ayşe/yeni yer/quillmar"_s).ok());
    EXPECT_EQ(read(entryPath()), entryFor(u"/home/ayşe/yeni yer/quillmar"_s));
    EXPECT_EQ(read(mimeAppsPath()), firstMimeApps);
    EXPECT_EQ(firstMimeApps,
              QByteArray("[Default Applications]\ntext/html=a.desktop\n") + kHandlerLine + '\n');
}

TEST_F(XdgRegistrarTest, failuresAreReported) {
    XdgUrlSchemeRegistrar registrar;
    // An empty executable path is refused.
    EXPECT_FALSE(registrar.registerScheme(QString()).ok());

    // A file where the applications folder should be.
    write(dataHome + u"/applications"_s, "not a folder");
    const Status noFolder = registrar.registerScheme(u"/opt/q/quillmar"_s);
    ASSERT_FALSE(noFolder.ok());
    // The message has to name the part of the path that failed.
    EXPECT_NE(noFolder.message().find("applications"), std::string::npos) << noFolder.message();
    QFile::remove(dataHome + u"/applications"_s);

    // A folder where mimeapps.list should be: neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(mimeAppsPath()));
    const Status noList = registrar.registerScheme(u"/opt/q/quillmar"_s);
    ASSERT_FALSE(noList.ok());
    EXPECT_NE(noList.message().find("mimeapps.list"), std::string::npos) << noList.message();
    // After the failure the folder is still a folder, so nothing was written over it.
    EXPECT_TRUE(QFileInfo(mimeAppsPath()).isDir());
}

// The real reader: GIO resolves the scheme to our entry and launches it with the URL. The
// executable is a script in a folder whose name needs every kind of quoting GIO accepts ('%'
// excepted: GIO looks the program up before it undoes "%%").
TEST_F(XdgRegistrarTest, gioFindsAndLaunchesTheHandler) {
    const QString gio = QStandardPaths::findExecutable(u"gio"_s);
    if (gio.isEmpty()) {
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    }
    // Spaces, non-ASCII letters, double quotes, $HOME, backquotes and a backslash must all survive
    // the Exec quoting and GIO's unquoting unchanged, or GIO would run another path or expand
    // them.
    const QString folder = home + u"/Program Files/Çalışma ğİı \"q\" $HOME `id` back\\slash"_s;
    const QString executable = folder + u"/quillmar"_s;
    const QString output = root + u"/launched"_s;
    // The script writes $0 and each argument on its own line to a .part file and then renames it,
    // so the wait below sees the output file only once it is complete.
    write(executable, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + output.toUtf8() +
                          ".part' && mv '" + output.toUtf8() + ".part' '" + output.toUtf8() +
                          "'\n");
    ASSERT_TRUE(
        QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(XdgUrlSchemeRegistrar().registerScheme(executable).ok());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_DATA_HOME"_s, dataHome);
    environment.insert(u"XDG_CONFIG_HOME"_s, configHome);
    // A C locale keeps GIO's messages untranslated for the English prefix matched below, and UTF-8
    // lets it handle the Turkish letters in the path and the URL.
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    QProcess query;
    query.setProcessEnvironment(environment);
    // `gio mime` prints the default handler on its first line, which should end in ":
    // quillmar.desktop".
    query.start(gio, {u"mime"_s, u"x-scheme-handler/quillmar"_s});
    ASSERT_TRUE(query.waitForFinished());
    const QString answer = QString::fromUtf8(query.readAllStandardOutput());
    EXPECT_TRUE(answer.startsWith(u"Default application for"_s) &&
                answer.section(u'\n', 0, 0).endsWith(u": quillmar.desktop"_s))
        << answer.toStdString();

    const QString url = u"quillmar://start?note=ş ğ İ ı"_s;
    QProcess launch;
    launch.setProcessEnvironment(environment);
    // The launched script may still be running after gio exits, so the output file is polled for
    // up to 10 s.
    launch.start(gio, {u"launch"_s, entryPath(), url});
    ASSERT_TRUE(launch.waitForFinished());
    EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(output); }, 10000));
    // $0 must be the executable path exactly, and the URL must arrive as a single argument, spaces
    // and Turkish letters included.
    EXPECT_EQ(QString::fromUtf8(read(output)), executable + u'\n' + url + u'\n');
}

}  // namespace
}  // namespace quillmar
