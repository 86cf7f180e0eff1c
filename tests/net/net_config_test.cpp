#include "net/net_config.h"

#include <gtest/gtest.h>

#include "quillmar/build_config.h"

namespace quillmar {
namespace {

NetConfig fromVariables(std::initializer_list<std::pair<const char*, const char*>> variables) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : variables) {
        environment.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    }
    return netConfigFromEnvironment(environment);
}

TEST(NetConfig, defaultsWhenNothingIsSet) {
    const NetConfig config = fromVariables({});
    EXPECT_EQ(config.probeHost, QStringLiteral("8.8.8.8"));
    EXPECT_EQ(config.probePort, 53);
    EXPECT_TRUE(config.caFile.isEmpty());
    EXPECT_EQ(config.downloadHost, QString::fromUtf8(build::kDownloadHost));
    EXPECT_EQ(config.postDeadline, std::chrono::seconds(60));
    EXPECT_EQ(config.getDeadline, std::chrono::seconds(30));
}

TEST(NetConfig, probeAddressIsHostColonPortAndMalformedValuesKeepTheDefault) {
    const struct {
        const char* text;
        const char* host;
        quint16 port;
    } cases[] = {
        {"127.0.0.1:5353", "127.0.0.1", 5353}, {"[::1]:53", "::1", 53},
        {"10.0.0.1", "8.8.8.8", 53},           {"10.0.0.1:0", "8.8.8.8", 53},
        {"10.0.0.1:65536", "8.8.8.8", 53},     {":53", "8.8.8.8", 53},
        {"10.0.0.1:x", "8.8.8.8", 53},
    };
    for (const auto& c : cases) {
        const NetConfig config = fromVariables({{"QUILLMAR_PROBE_ADDRESS", c.text}});
        EXPECT_EQ(config.probeHost, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(config.probePort, c.port) << c.text;
    }
}

TEST(NetConfig, caFileDownloadHostAndDeadlineComeFromTheEnvironment) {
    const NetConfig config = fromVariables({{"QUILLMAR_CA_FILE", "/tmp/ca.pem"},
                                            {"QUILLMAR_DOWNLOAD_HOST", "127.0.0.1:4443"},
                                            {"QUILLMAR_REQUEST_DEADLINE_MS", "1500"}});
    EXPECT_EQ(config.caFile, QStringLiteral("/tmp/ca.pem"));
    EXPECT_EQ(config.downloadHost, QStringLiteral("127.0.0.1:4443"));
    EXPECT_EQ(config.postDeadline, std::chrono::milliseconds(1500));
    EXPECT_EQ(config.getDeadline, std::chrono::milliseconds(1500));
    EXPECT_EQ(fromVariables({{"QUILLMAR_REQUEST_DEADLINE_MS", "-5"}}).postDeadline,
              std::chrono::seconds(60));
}

}  // namespace
}  // namespace quillmar
