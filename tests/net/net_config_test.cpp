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

namespace quillmar {
namespace {

AdminPolicy policyOf(std::initializer_list<std::pair<const char*, const char*>> values) {
    AdminPolicy policy;
    for (const auto& [name, value] : values) {
        policy.values[name] = value;
    }
    return policy;
}

TEST(NetConfigPolicy, administratorsSetTheProxyAndTheProbe) {
    QStringList problems;
    const NetConfig config =
        netConfigFrom({},
                      policyOf({{"ProbeAddress", "10.1.2.3:443"},
                                {"ProxyMode", " Manual "},
                                {"ProxyUrl", "http://ayse:gizli%20parola@proxy.corp:3128"}}),
                      &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    EXPECT_EQ(config.probeHost, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(config.probePort, 443);
    EXPECT_EQ(config.proxyMode, ProxyMode::Manual);
    EXPECT_EQ(config.proxyUrl.host(), QStringLiteral("proxy.corp"));
    EXPECT_EQ(config.proxyUrl.port(), 3128);
    EXPECT_EQ(config.proxyUrl.password(), QStringLiteral("gizli parola"));
    EXPECT_TRUE(netConfigFrom({}, policyOf({{"ProbeAddress", "off"}})).probeOff);
    EXPECT_EQ(netConfigFrom({}, policyOf({{"ProxyMode", "none"}})).proxyMode, ProxyMode::None);
}

TEST(NetConfigPolicy, malformedValuesKeepTheDefaultWithOneLineThatNeverShowsTheValue) {
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"ProbeAddress", "8.8.4.4"},
        {"ProbeAddress", "secret:0"},
        {"ProxyMode", "auto"},
        {"ProxyUrl", "https://secret@proxy:3128"},
        {"ProxyUrl", "http://secret@proxy"},
        {"ProxyUrl", "http://secret@proxy:3128/path"},
        {"ProxyUrl", "socks5://secret@proxy:1080"},
    };
    for (const auto& c : cases) {
        QStringList problems;
        const NetConfig config = netConfigFrom({}, policyOf({{c.name, c.value}}), &problems);
        ASSERT_EQ(problems.size(), 1) << c.name << '=' << c.value;
        EXPECT_TRUE(problems[0].contains(QString::fromLatin1(c.name))) << problems[0].toStdString();
        EXPECT_FALSE(problems[0].contains(QStringLiteral("secret"))) << problems[0].toStdString();
        EXPECT_EQ(config.probeHost, QStringLiteral("8.8.8.8"));
        EXPECT_EQ(config.proxyMode, ProxyMode::System);
        EXPECT_TRUE(config.proxyUrl.isEmpty());
    }
    QStringList problems;
    EXPECT_EQ(netConfigFrom({}, policyOf({{"ProxyMode", "manual"}}), &problems).proxyMode,
              ProxyMode::System);
    EXPECT_EQ(problems.size(), 1) << "manual without a ProxyUrl";
}

TEST(NetConfigPolicy, theEnvironmentKeepsItsPriorityOverThePolicy) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QUILLMAR_PROBE_ADDRESS"), QStringLiteral("127.0.0.1:5353"));
    const NetConfig config =
        netConfigFrom(environment, policyOf({{"ProbeAddress", "off"}, {"ProxyMode", "none"}}));
    EXPECT_FALSE(config.probeOff);
    EXPECT_EQ(config.probePort, 5353);
    EXPECT_EQ(config.proxyMode, ProxyMode::None);
}

TEST(NetConfigPolicy, theSiteIsOneBoundedLine) {
    EXPECT_EQ(policySite(policyOf({{"Site", " ombrelan.corp "}})), QStringLiteral("ombrelan.corp"));
    EXPECT_EQ(policySite({}), QString());
    for (const char* bad : {"", "a\tb", "a\x1b[31mb"}) {
        QStringList problems;
        EXPECT_EQ(policySite(policyOf({{"Site", bad}}), &problems), QString()) << bad;
        EXPECT_EQ(problems.size(), 1) << bad;
    }
    QStringList problems;
    EXPECT_EQ(policySite(policyOf({{"Site", std::string(2000, 'a').c_str()}}), &problems),
              QString());
}

}  // namespace
}  // namespace quillmar
