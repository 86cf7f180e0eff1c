#pragma once
// What the test installation answers: its users, the screenshot reply, the offered version and
// the faults injected per route. Parsed from JSON; missing members take defaults.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::testinstallation {

struct InstallationUser {
    QString username;
    QString password;
    QJsonObject replyMembers;  // CRMID, FULLNAME, OMBRELAN_TITLE, POSITION as configured
    QString photoBig;
};

// A fault replaces or alters the answer of one route (exact path, any method).
struct Fault {
    std::optional<int> status;
    std::optional<std::string> body;
    std::string contentType = "application/json; charset=utf-8";
    int delayMs = 0;
    bool close = false;
    int trickleMs = 0;
    std::optional<std::string> redirect;

    // Whether the fault supplies the answer instead of the route.
    bool replacesAnswer() const { return status || body || redirect; }
};

struct InstallationConfig {
    std::vector<InstallationUser> users;
    QJsonValue screenshotReply;
    QString version;
    std::map<std::string, Fault> faults;
};

// Fails with a reason when the text is not a JSON object or a member has the wrong type.
std::optional<InstallationConfig> parseInstallationConfig(const QByteArray& json,
                                                          std::string& error);

// The text of any JSON value, scalars included, in compact form.
std::string jsonText(const QJsonValue& value);

}  // namespace quillmar::testinstallation
