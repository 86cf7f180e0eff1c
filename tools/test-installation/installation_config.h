#pragma once
// What the test installation answers: its users, the screenshot reply, the offered version and
// the faults injected per route. Parsed from JSON; missing members take defaults.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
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
    // The status of that redirect: 307 and 308 keep the method and the body.
    int redirectStatus = 302;
    // A body of this many bytes, `body` (when given) followed by `bodyRepeat` over and over,
    // made while it is sent: a reply of any size costs the server no memory.
    std::optional<std::int64_t> bodyBytes;
    std::string bodyRepeat = "a";
    // Sent with chunked transfer coding, without a Content-Length.
    bool chunked = false;
    // The headers declare the whole body, but the connection is shut after this many bytes of it.
    std::optional<std::int64_t> cutAfterBytes;
    // The answer carries a header line of this many bytes and the body {}; written straight to
    // the connection, so the server never holds the line.
    std::optional<std::int64_t> headerBytes;
    // Sent gzip-compressed with Content-Encoding: gzip (never chunked): 100 MB of one repeated
    // byte cross the wire as about 100 KB.
    bool gzip = false;

    // Whether the fault supplies the answer instead of the route.
    bool replacesAnswer() const { return status || body || redirect || bodyBytes; }
    // Whether the answer, the route's or the fault's, is sent through a content provider.
    bool streamsBody() const {
        return trickleMs > 0 || bodyBytes || chunked || cutAfterBytes || gzip;
    }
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
