// The probe's first hop, the installation's address and the verdict after a socket failure.

#include "net/reachability.h"

#include <gtest/gtest.h>

#include "net/proxy_challenge.h"

namespace quillmar {

void PrintTo(const HostPort& hop, std::ostream* out) {
    *out << hop.host.toStdString() << ':' << hop.port;
}

namespace {

using namespace Qt::Literals::StringLiterals;

const HostPort kProxy{u"proxy.corp"_s, 3128};
const HostPort kSite{u"ombrelan.corp"_s, 443};
const HostPort kDownloadProxy{u"web-proxy.corp"_s, 8080};
const HostPort kPublic{u"8.8.8.8"_s, 53};

TEST(FirstHop, theWayOutIsAskedWhereItBegins) {
    const struct {
        const char* name;
        ProbeRoute route;
        std::optional<HostPort> expected;
    } cases[] = {
        {"signed in behind a proxy", {kProxy, kSite, kDownloadProxy, kPublic}, kProxy},
        {"signed in, direct", {std::nullopt, kSite, kDownloadProxy, kPublic}, kSite},
        {"signed in, probe off", {std::nullopt, kSite, std::nullopt, std::nullopt}, kSite},
        {"before sign-in behind a proxy",
         {std::nullopt, std::nullopt, kDownloadProxy, kPublic},
         kDownloadProxy},
        {"before sign-in, direct", {std::nullopt, std::nullopt, std::nullopt, kPublic}, kPublic},
        {"before sign-in, probe off", {}, std::nullopt},
        {"a proxy for an installation nobody is signed in to does not count",
         {kProxy, std::nullopt, std::nullopt, kPublic},
         kPublic},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstHop(c.route), c.expected) << c.name;
    }
}

TEST(FirstHop, theInstallationIsTheSiteAsTypedWithPort443ByDefault) {
    const struct {
        QString site;
        std::optional<HostPort> expected;
    } cases[] = {
        {u"ombrelan.corp"_s, HostPort{u"ombrelan.corp"_s, 443}},
        {u"127.0.0.1:8443"_s, HostPort{u"127.0.0.1"_s, 8443}},
        {u"[fd00::1]:4443"_s, HostPort{u"fd00::1"_s, 4443}},
        {u""_s, std::nullopt},
        {u"a b"_s, std::nullopt},
        {u"host:99999"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installationAddress(c.site), c.expected) << c.site.toStdString();
    }
}

TEST(FirstHop, aSocketFailureIsOfflineOnlyWhenTheProbeFailsToo) {
    EXPECT_EQ(verdictAfterSocketFailure(false), PostVerdict::Offline);
    EXPECT_EQ(verdictAfterSocketFailure(true), PostVerdict::CallersSocketText);
}

TEST(ProxyChallenge, aProxyThatWouldMakeQtLoopIsRefusedUpFront) {
    const struct {
        const char* name;
        QByteArray head;
        bool systemSignOn;
        std::optional<ProxyVerdict> expected;
    } cases[] = {
        {"tunnel open", "HTTP/1.1 200 Connection established\r\n", false, ProxyVerdict::Open},
        {"refused port", "HTTP/1.1 403 Forbidden\r\nServer: tinyproxy\r\n", false,
         ProxyVerdict::Open},
        {"basic",
         "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
         "realm=\"corp\"\r\n",
         false, ProxyVerdict::Answerable},
        {"ntlm alone", "HTTP/1.0 407 Proxy Authentication Required\r\nproxy-authenticate: NTLM\r\n",
         false, ProxyVerdict::Unanswerable},
        {"ntlm and basic: Qt picks NTLM",
         "HTTP/1.1 407 x\r\nProxy-Authenticate: NTLM\r\nProxy-Authenticate: Basic realm=\"c\"\r\n",
         false, ProxyVerdict::Unanswerable},
        {"negotiate and ntlm without a ticket to count on",
         "HTTP/1.1 407 x\r\nProxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n", false,
         ProxyVerdict::Unanswerable},
        {"digest outranks ntlm",
         "HTTP/1.1 407 x\r\nProxy-Authenticate: NTLM\r\nProxy-Authenticate: Digest realm=\"c\"\r\n",
         false, ProxyVerdict::Answerable},
        {"ntlm with the system's sign-on", "HTTP/1.1 407 x\r\nProxy-Authenticate: NTLM\r\n", true,
         ProxyVerdict::Answerable},
        {"no challenge at all", "HTTP/1.1 407 x\r\n", false, ProxyVerdict::Answerable},
        {"not http", "SSH-2.0-OpenSSH_9.2\r\n", false, std::nullopt},
        {"no status", "HTTP/1.1\r\n", false, std::nullopt},
        {"empty", "", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<ProxyChallenge> challenge = parseProxyChallenge(c.head);
        ASSERT_EQ(challenge.has_value(), c.expected.has_value()) << c.name;
        if (challenge) {
            EXPECT_EQ(judgeProxy(*challenge, c.systemSignOn), *c.expected) << c.name;
        }
    }
}

}  // namespace
}  // namespace quillmar
