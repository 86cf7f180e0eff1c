// The administrator's settings on Linux: the [network] section of /etc/quillmar/quillmar.conf
// (QUILLMAR_POLICY_FILE names another file, for tests). One "Name=value" per line; lines that
// start with ';' or '#' are comments; white space around names and values is dropped. Read by
// hand rather than with QSettings, which would turn a value with a comma into a list and give
// '@' and '%' meanings of its own.

#include <QFile>
#include <QFileInfo>
#include <array>

#include "platform/admin_policy_reader.h"

namespace quillmar {
namespace {

constexpr const char* kDefaultPolicyFile = "/etc/quillmar/quillmar.conf";
// A policy is a handful of short lines.
constexpr qint64 kMaxPolicyBytes = 64 * 1024;

constexpr std::array<const char*, 4> kNames = {kPolicySite, kPolicyProbeAddress, kPolicyProxyMode,
                                               kPolicyProxyUrl};

void readSection(const QByteArray& text, AdminPolicy& policy) {
    bool inNetwork = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[')) {
            inNetwork = line.compare("[network]", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inNetwork || equals <= 0) {
            continue;
        }
        const QByteArray name = line.left(equals).trimmed();
        for (const char* known : kNames) {
            if (name == known) {
                policy.values[known] = line.mid(equals + 1).trimmed().toStdString();
            }
        }
    }
}

}  // namespace

AdminPolicy readAdminPolicy(const QProcessEnvironment& environment) {
    AdminPolicy policy;
    QString path = environment.value(QStringLiteral("QUILLMAR_POLICY_FILE"));
    if (path.isEmpty()) {
        path = QString::fromLatin1(kDefaultPolicyFile);
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        return policy;  // no policy: every setting keeps its default
    }
    QFile file(path);
    if (!info.isFile() || info.size() > kMaxPolicyBytes || !file.open(QIODevice::ReadOnly)) {
        policy.problems.push_back("the policy file " + path.toStdString() +
                                  " is not a readable file of at most 64 KiB; ignored");
        return policy;
    }
    readSection(file.read(kMaxPolicyBytes), policy);
    return policy;
}

}  // namespace quillmar
