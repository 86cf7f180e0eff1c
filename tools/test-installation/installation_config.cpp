#include "installation_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace quillmar::testinstallation {
namespace {

QJsonObject defaultUserObject() {
    return QJsonObject{
        {QStringLiteral("username"), QStringLiteral("ayse")},
        {QStringLiteral("password"), QStringLiteral("gizli parola")},
        {QStringLiteral("CRMID"), QStringLiteral("42")},
        {QStringLiteral("FULLNAME"), QStringLiteral("Ayşe Yılmaz")},
        {QStringLiteral("OMBRELAN_TITLE"), QStringLiteral("Uzman")},
        {QStringLiteral("POSITION"), QStringLiteral("Yazılım")},
        {QStringLiteral("PHOTO_BIG"), QStringLiteral("uploads/ayse.png")},
    };
}

InstallationUser parseUser(const QJsonObject& object) {
    InstallationUser user;
    user.username = object.value(QStringLiteral("username")).toString();
    user.password = object.value(QStringLiteral("password")).toString();
    for (const char* key : {"CRMID", "FULLNAME", "OMBRELAN_TITLE", "POSITION"}) {
        const QString name = QString::fromLatin1(key);
        user.replyMembers.insert(name, object.value(name).toString());
    }
    user.photoBig = object.value(QStringLiteral("PHOTO_BIG")).toString();
    return user;
}

// A JSON number holds integers exactly up to 2^53, far past any body a test sends.
std::optional<std::int64_t> byteCount(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1StringView(name));
    if (!value.isDouble() || value.toDouble() < 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value.toDouble());
}

bool parseStreaming(const QJsonObject& object, Fault& fault, std::string& error) {
    for (const char* name : {"bodyBytes", "cutAfterBytes", "headerBytes"}) {
        if (object.contains(QLatin1StringView(name)) && !byteCount(object, name)) {
            error = std::string(name) + " must be a number of bytes";
            return false;
        }
    }
    fault.bodyBytes = byteCount(object, "bodyBytes");
    fault.cutAfterBytes = byteCount(object, "cutAfterBytes");
    fault.headerBytes = byteCount(object, "headerBytes");
    if (object.contains(QStringLiteral("bodyRepeat"))) {
        fault.bodyRepeat = object.value(QStringLiteral("bodyRepeat")).toString().toStdString();
    }
    if (fault.bodyBytes && fault.bodyRepeat.empty()) {
        error = "bodyRepeat must not be empty";
        return false;
    }
    fault.chunked = object.value(QStringLiteral("chunked")).toBool();
    fault.gzip = object.value(QStringLiteral("gzip")).toBool();
    if (fault.gzip && fault.chunked) {
        // The library would compress a chunked body a second time.
        error = "gzip cannot go with chunked";
        return false;
    }
    return true;
}

std::optional<Fault> parseFault(const QJsonObject& object, std::string& error) {
    Fault fault;
    if (object.contains(QStringLiteral("status"))) {
        fault.status = object.value(QStringLiteral("status")).toInt();
    }
    const QJsonValue body = object.value(QStringLiteral("body"));
    if (body.isString()) {
        fault.body = body.toString().toStdString();
    } else if (!body.isUndefined()) {
        error = "fault body must be a string (the raw reply text)";
        return std::nullopt;
    }
    const QJsonValue bodyBase64 = object.value(QStringLiteral("bodyBase64"));
    if (bodyBase64.isString()) {
        // Raw bytes that a JSON string cannot carry, such as malformed UTF-8.
        fault.body = QByteArray::fromBase64(bodyBase64.toString().toLatin1()).toStdString();
    }
    if (object.contains(QStringLiteral("contentType"))) {
        fault.contentType = object.value(QStringLiteral("contentType")).toString().toStdString();
    }
    fault.delayMs = object.value(QStringLiteral("delayMs")).toInt();
    fault.close = object.value(QStringLiteral("close")).toBool();
    fault.trickleMs = object.value(QStringLiteral("trickleMs")).toInt();
    if (object.contains(QStringLiteral("redirect"))) {
        fault.redirect = object.value(QStringLiteral("redirect")).toString().toStdString();
    }
    fault.redirectStatus = object.value(QStringLiteral("redirectStatus")).toInt(302);
    return parseStreaming(object, fault, error) ? std::optional<Fault>(fault) : std::nullopt;
}

bool parseFaults(const QJsonObject& faults, InstallationConfig& config, std::string& error) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!it.value().isObject()) {
            error = "fault for " + it.key().toStdString() + " must be an object";
            return false;
        }
        const std::optional<Fault> fault = parseFault(it.value().toObject(), error);
        if (!fault) {
            return false;
        }
        config.faults[it.key().toStdString()] = *fault;
    }
    return true;
}

}  // namespace

std::optional<InstallationConfig> parseInstallationConfig(const QByteArray& json,
                                                          std::string& error) {
    QJsonObject root;
    if (!json.trimmed().isEmpty()) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            error = "config is not a JSON object: " + parseError.errorString().toStdString();
            return std::nullopt;
        }
        root = document.object();
    }
    InstallationConfig config;
    const QJsonArray users = root.contains(QStringLiteral("users"))
                                 ? root.value(QStringLiteral("users")).toArray()
                                 : QJsonArray{defaultUserObject()};
    for (const QJsonValue& user : users) {
        config.users.push_back(parseUser(user.toObject()));
    }
    config.screenshotReply =
        root.contains(QStringLiteral("screenshotReply"))
            ? root.value(QStringLiteral("screenshotReply"))
            : QJsonValue(QJsonObject{{QStringLiteral("SUCCESS"), QStringLiteral("1")}});
    config.version = root.value(QStringLiteral("version")).toString(QStringLiteral("v1.0.4"));
    if (!parseFaults(root.value(QStringLiteral("faults")).toObject(), config, error)) {
        return std::nullopt;
    }
    return config;
}

std::string jsonText(const QJsonValue& value) {
    // QJsonDocument writes only objects and arrays, so the value is written inside an array.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2).toStdString();
}

}  // namespace quillmar::testinstallation
