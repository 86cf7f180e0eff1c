#include "platform/linux/xdg_url_scheme_registrar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillmar {

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray kDefaultGroup = "[Default Applications]";

// The folder an XDG base-directory variable names; a relative or empty value is ignored, as the
// base-directory rules require.
QString xdgFolder(const char* variable, const QString& defaultUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return QDir::homePath() + u'/' + defaultUnderHome;
}

// One argument inside double quotes, in which the Exec key reserves ", `, $ and \.
QString quotedExecArgument(const QString& argument) {
    QString quoted = u"\""_s;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    return quoted + u'"';
}

QByteArray desktopEntry(const QString& executablePath) {
    return (u"[Desktop Entry]\n"
            u"Type=Application\n"
            u"Name=Quillmar\n"
            u"Exec="_s +
            desktopEntryExec(executablePath) +
            u"\n"
            u"MimeType=x-scheme-handler/quillmar;\n"
            u"NoDisplay=true\n"
            u"Terminal=false\n"_s)
        .toUtf8();
}

Error errorOf(const QString& message) {
    return makeError(message.toStdString());
}

bool isGroupHeader(const QByteArray& line) {
    return line.trimmed().startsWith('[');
}

// Whether `line` sets `key` (key files allow blanks before and after the key).
bool setsKey(const QByteArray& line, const QByteArray& key) {
    const QByteArray text = line.trimmed();
    if (!text.startsWith(key)) {
        return false;
    }
    return text.mid(key.size()).trimmed().startsWith('=');
}

struct Lines {
    QList<QByteArray> lines;
    bool finalNewline = true;
};

Lines splitLines(const QByteArray& bytes) {
    Lines result;
    result.lines = bytes.split('\n');
    // A final '\n' ends the last line instead of starting an empty one.
    result.finalNewline = bytes.isEmpty() || bytes.endsWith('\n');
    if (result.finalNewline) {
        result.lines.removeLast();
    }
    return result;
}

QByteArray joinLines(const Lines& text) {
    QByteArray bytes = text.lines.join('\n');
    if (text.finalNewline && !text.lines.isEmpty()) {
        bytes += '\n';
    }
    return bytes;
}

void appendGroup(Lines& text, const QByteArray& entry) {
    if (!text.lines.isEmpty() && !text.lines.last().trimmed().isEmpty()) {
        text.lines.append(QByteArray());
    }
    text.lines.append(kDefaultGroup);
    text.lines.append(entry);
    text.finalNewline = true;
}

Status writeAtomically(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return errorOf(u"cannot create the folder of "_s + path);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return errorOf(u"cannot write "_s + path + u": " + file.errorString());
    }
    return Ok{};
}

Result<QByteArray> readIfPresent(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return QByteArray();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return errorOf(u"cannot read "_s + path + u": " + file.errorString());
    }
    return file.readAll();
}

// Writes `wanted` unless the file already holds it: this runs at every start, and each write is
// synced to the disk. A file that could not be read is written all the same.
Status writeIfChanged(const QString& path, const QByteArray& wanted,
                      const Result<QByteArray>& current) {
    if (current && *current == wanted && QFileInfo::exists(path)) {
        return Ok{};
    }
    return writeAtomically(path, wanted);
}

// The program of an entry's Exec line: its first argument, unquoted; nothing for a line that
// names no program.
QString execProgram(const QByteArray& entry) {
    for (const QByteArray& line : entry.split('\n')) {
        if (!setsKey(line, "Exec")) {
            continue;
        }
        const QString value = QString::fromUtf8(line.mid(line.indexOf('=') + 1)).trimmed();
        if (value.startsWith(u'"')) {
            QString program;
            for (qsizetype i = 1; i < value.size() && value[i] != u'"'; ++i) {
                program += value[i] == u'\\' && i + 1 < value.size() ? value[++i] : value[i];
            }
            return program;
        }
        return value.section(u' ', 0, 0);
    }
    return {};
}

// Whether a quillmar.desktop installed for all users (a package's, in $XDG_DATA_DIRS) runs this
// very executable. A copy in the user's folder would hide that entry from the application menu.
bool installedEntryRuns(const QString& executable) {
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) {
        dirs = u"/usr/local/share:/usr/share"_s;
    }
    const QString ours = QFileInfo(executable).canonicalFilePath();
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir)) {
            continue;
        }
        const Result<QByteArray> entry = readIfPresent(dir + u"/applications/quillmar.desktop"_s);
        if (!entry || entry->isEmpty()) {
            continue;
        }
        QString program = execProgram(*entry);
        if (!program.isEmpty() && !QDir::isAbsolutePath(program)) {
            program = QStandardPaths::findExecutable(program);
        }
        return !program.isEmpty() && !ours.isEmpty() &&
               QFileInfo(program).canonicalFilePath() == ours;
    }
    return false;
}

}  // namespace

QString desktopEntryExec(const QString& executablePath) {
    QString value;
    for (const QChar c : quotedExecArgument(executablePath)) {
        switch (c.unicode()) {
            case u'\\':
                value += u"\\\\";
                break;
            case u'\n':
                value += u"\\n";
                break;
            case u'\t':
                value += u"\\t";
                break;
            case u'\r':
                value += u"\\r";
                break;
            case u'%':
                value += u"%%";
                break;
            default:
                value += c;
        }
    }
    return value + u" %u";
}

QByteArray withDefaultApplication(const QByteArray& mimeApps, const QByteArray& entry) {
    const QByteArray key = entry.left(entry.indexOf('='));
    Lines text = splitLines(mimeApps);
    qsizetype insertAt = -1;  // after the last non-blank line of the first such group
    bool inGroup = false;
    bool inFirstGroup = false;
    bool replaced = false;
    for (qsizetype i = 0; i < text.lines.size(); ++i) {
        const QByteArray& line = text.lines[i];
        if (isGroupHeader(line)) {
            inGroup = line.trimmed() == kDefaultGroup;
            inFirstGroup = inGroup && insertAt < 0;
            if (inFirstGroup) {
                insertAt = i + 1;
            }
        } else if (inGroup && setsKey(line, key)) {
            // GKeyFile lets a later duplicate win: the first line becomes ours, the others go.
            if (replaced) {
                text.lines.removeAt(i--);
                continue;
            }
            text.lines[i] = entry;
            replaced = true;
        } else if (inFirstGroup && !line.trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    if (replaced) {
        return joinLines(text);
    }
    if (insertAt < 0) {
        appendGroup(text, entry);
    } else {
        text.lines.insert(insertAt, entry);
        text.finalNewline = text.finalNewline || insertAt == text.lines.size() - 1;
    }
    return joinLines(text);
}

Status XdgUrlSchemeRegistrar::registerScheme(const QString& executablePath) {
    if (executablePath.isEmpty()) {
        return makeError("no executable path to register");
    }
    const QString executable = QFileInfo(executablePath).absoluteFilePath();
    const QString entryPath =
        xdgFolder("XDG_DATA_HOME", u".local/share"_s) + u"/applications/quillmar.desktop"_s;
    const QByteArray entry = desktopEntry(executable);
    if (installedEntryRuns(executable)) {
        // The installed entry handles the links; a hidden copy this client wrote before goes.
        if (const Result<QByteArray> current = readIfPresent(entryPath);
            current && *current == entry) {
            QFile::remove(entryPath);
        }
    } else if (Status written = writeIfChanged(entryPath, entry, readIfPresent(entryPath));
               !written) {
        return written;
    }
    const QString mimeAppsPath = xdgFolder("XDG_CONFIG_HOME", u".config"_s) + u"/mimeapps.list"_s;
    // Every other line of the file is kept, so a file that cannot be read is not replaced.
    const Result<QByteArray> mimeApps = readIfPresent(mimeAppsPath);
    if (!mimeApps) {
        return mimeApps.error();
    }
    return writeIfChanged(
        mimeAppsPath,
        withDefaultApplication(*mimeApps, "x-scheme-handler/quillmar=quillmar.desktop"), mimeApps);
}

std::unique_ptr<UrlSchemeRegistrar> createUrlSchemeRegistrar() {
    return std::make_unique<XdgUrlSchemeRegistrar>();
}

QString startupLinkText(const std::string& narrow) {
    return QString::fromLocal8Bit(narrow);
}

}  // namespace quillmar
