// The services of this operating system, and the fakes tests use in their place.

#include "platform/platform_services.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "fake_connectivity.h"

namespace quillmar {
namespace {

TEST(PlatformServices, everyServiceIsThere) {
    const PlatformServices services = createPlatformServices();
    EXPECT_NE(services.urlScheme, nullptr);
    EXPECT_NE(services.connectivity, nullptr);
    EXPECT_NE(services.window, nullptr);
    EXPECT_NE(services.urlOpener, nullptr);
    EXPECT_NE(services.screen, nullptr);
    EXPECT_NE(services.documents, nullptr);
    EXPECT_NE(services.clock, nullptr);
    std::optional<Result<ConnectionKind>> answer;
    services.connectivity->checkConnectivity([&](Result<ConnectionKind> kind) { answer = kind; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->ok());
}

TEST(PlatformFakes, connectivityAnswersWhenReleased) {
    FakeConnectivity connectivity(makeError("no network service"), false);
    std::vector<bool> answers;
    const auto record = [&](Result<ConnectionKind> kind) { answers.push_back(kind.ok()); };
    connectivity.checkConnectivity(record);
    connectivity.checkConnectivity(record);
    EXPECT_TRUE(answers.empty());
    connectivity.release();
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_EQ(connectivity.queries, 2);

    QSignalSpy changes(&connectivity, &Connectivity::connectivityChanged);
    connectivity.emitChange(ConnectionKind::Wifi);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<ConnectionKind>(), ConnectionKind::Wifi);
}

}  // namespace
}  // namespace quillmar
