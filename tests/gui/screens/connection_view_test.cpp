// The offline banner's three sources: the one-off check, the change stream and the probe.

#include "ui/connection_view.h"

#include "client_fixture.h"
#include "ui/widgets/banner.h"

namespace quillmar::ui::testing {
namespace {

class ConnectionViewTest : public ClientFixture {
protected:
    Banner* banner() { return find<Banner>(QStringLiteral("offlineBanner")); }
    ConnectionView* view() { return find<ConnectionView>(QStringLiteral("connectionView")); }
};

TEST_F(ConnectionViewTest, aConnectedStartShowsNothing) {
    start();
    EXPECT_EQ(connectivity.queries, 1);
    EXPECT_TRUE(view()->isConnected());
    EXPECT_EQ(banner()->height(), 0);
    EXPECT_TRUE(activator.calls.empty());
}

TEST_F(ConnectionViewTest, noNetworkShowsTheBarAndBringsTheWindowForwardEveryTime) {
    connectivity.answer = ConnectionKind::None;
    start();
    EXPECT_FALSE(view()->isConnected());
    EXPECT_TRUE(banner()->isOpen());
    QTRY_COMPARE(banner()->height(), 40);
    auto* text = banner()->findChild<QLabel*>(QStringLiteral("bannerText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Internet bağlantınız yok!"));
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(activator.calls,
              (std::vector<QString>{QStringLiteral("show"), QStringLiteral("focus")}));
    EXPECT_EQ(activator.windows.front(), frame.get());

    connectivity.emitChange(ConnectionKind::None);
    EXPECT_EQ(activator.calls.size(), 4u) << "a second report of none raises the window again";
    connectivity.emitChange(ConnectionKind::Ethernet);
    EXPECT_TRUE(view()->isConnected());
    QTRY_COMPARE(banner()->height(), 0);
    EXPECT_EQ(activator.calls.size(), 4u);
}

TEST_F(ConnectionViewTest, aPlatformErrorChangesNothing) {
    connectivity.answer = makeError("no monitor");
    start();
    EXPECT_TRUE(view()->isConnected());
    EXPECT_TRUE(activator.calls.empty());
}

TEST_F(ConnectionViewTest, theProbeFollowsReachabilityEverySixSecondsWithoutMovingTheWindow) {
    start();
    server->setProbeOpen(false);
    clock.advanceSeconds(5);
    QTest::qWait(200);
    EXPECT_TRUE(view()->isConnected()) << "no probe before the first 6 s";
    clock.advanceSeconds(1);
    QTRY_VERIFY_WITH_TIMEOUT(!view()->isConnected(), 5000);
    QTRY_COMPARE(banner()->height(), 40);
    EXPECT_TRUE(activator.calls.empty());

    server->setProbeOpen(true);
    clock.advanceSeconds(6);
    QTRY_VERIFY_WITH_TIMEOUT(view()->isConnected(), 5000);
    QTRY_COMPARE(banner()->height(), 0);

    // The latest source decides: the platform says none after the probe said yes.
    connectivity.emitChange(ConnectionKind::None);
    EXPECT_FALSE(view()->isConnected());
    EXPECT_EQ(activator.calls.size(), 2u);
}

}  // namespace
}  // namespace quillmar::ui::testing
