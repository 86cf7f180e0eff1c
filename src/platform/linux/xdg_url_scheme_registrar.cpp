#include "platform/linux/xdg_url_scheme_registrar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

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
    if (Status written =
            writeIfChanged(entryPath, desktopEntry(executable), readIfPresent(entryPath));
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

}  // namespace quillmar
