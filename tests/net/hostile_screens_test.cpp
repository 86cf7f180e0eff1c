// The login and home screens against a hostile installation, as a user meets them: the window
// keeps handling events while a sign-in trickles, is cut or is refused for its size, the message
// bar shows the defined text and the form comes back; a 100 MB photo leaves the circle empty
// without the client ever holding it.

#include <QPushButton>
#include <QSignalSpy>
#include <chrono>

#include "client_fixture.h"
#include "hostile_support.h"
#include "net/http_exchange.h"
#include "net/mpost.h"
#include "net/net_config.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/spinner.h"

namespace quillmar::ui::testing {
namespace {

using namespace quillmar::hostile;
using std::chrono::milliseconds;

const QString kPhoto = QStringLiteral("/uploads/ayse.png");
constexpr milliseconds kLongDeadline{30'000};
constexpr milliseconds kTrickleDeadline{3'000};
constexpr qint64 kHugeReplyBytes = 100 * kMiB;

QJsonObject faultAt(const QString& path, const QJsonObject& fault) {
    return QJsonObject{{QStringLiteral("faults"), QJsonObject{{path, fault}}}};
}

void setDeadline(milliseconds deadline) {
    NetConfig config = netConfig();
    config.postDeadline = deadline;
    config.getDeadline = deadline;
    setNetConfig(config);
}

class HostileScreenTest : public ClientFixture {
protected:
    QPushButton* button() { return find<QPushButton>(QStringLiteral("loginButton")); }
    bool showsSpinner() {
        auto* spinner = find<Spinner>(QStringLiteral("loginSpinner"));
        return spinner != nullptr && spinner->isVisible();
    }
    void fillForm() {
        type(find<QLineEdit>(QStringLiteral("siteField")), server->host());
        type(find<QLineEdit>(QStringLiteral("usernameField")), kSiteUser);
        type(find<QLineEdit>(QStringLiteral("passwordField")), kPassword);
    }
};

struct LoginRow {
    const char* name;
    QJsonObject fault;
    milliseconds deadline;
    QString message;
};

void PrintTo(const LoginRow& row, std::ostream* out) {
    *out << row.name;
}

class HostileLoginScreenTest : public HostileScreenTest,
                               public ::testing::WithParamInterface<LoginRow> {};

TEST_P(HostileLoginScreenTest, theWindowStaysLiveAndTheFormComesBackWithTheMessage) {
    const LoginRow& row = GetParam();
    server->setConfig(faultAt(kCheckUser, row.fault));
    start();
    setDeadline(row.deadline);
    fillForm();
    QSignalSpy shown(&bar(), &MessageBar::messageShown);
    ExchangeMeasure measure;
    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_TRUE(initializer().loginScreen()->isLoading());
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_TRUE(showsSpinner());
    QTRY_VERIFY_WITH_TIMEOUT(!initializer().loginScreen()->isLoading(), kWaitMs);
    measure.expectClean(row.name, row.deadline == kTrickleDeadline);

    ASSERT_TRUE(shown.count() > 0 || shown.wait(5'000));
    EXPECT_EQ(shown.first().first().toString(), row.message);
    EXPECT_EQ(bar().currentMessage(), row.message);
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_FALSE(showsSpinner());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("passwordField"))->text(), kPassword);
    EXPECT_FALSE(frame->loginProvider().isLoggedIn());
    EXPECT_FALSE(gs().user.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostileLoginScreenTest,
    ::testing::Values(
        LoginRow{
            "slowTrickle",
            QJsonObject{{QStringLiteral("bodyBytes"), 4'000}, {QStringLiteral("trickleMs"), 50}},
            kTrickleDeadline, deadlineExceededText()},
        LoginRow{"hundredMegabytesChunked",
                 QJsonObject{{QStringLiteral("bodyBytes"), kHugeReplyBytes},
                             {QStringLiteral("chunked"), true}},
                 kLongDeadline, replyTooLargeText()},
        LoginRow{
            "connectionCutMidBody",
            QJsonObject{{QStringLiteral("body"), QStringLiteral("{\"SUCCESS\":\"1\",\"P\":\"")},
                        {QStringLiteral("bodyBytes"), 200'000},
                        {QStringLiteral("cutAfterBytes"), 5'000}},
            kLongDeadline, QStringLiteral("Girdiğiniz ombrelan kurulum adresi hatalı!")},
        LoginRow{"redirectLoop", QJsonObject{{QStringLiteral("redirect"), kCheckUser}},
                 kLongDeadline, statusNot200Text()}),
    [](const ::testing::TestParamInfo<LoginRow>& entry) { return std::string(entry.param.name); });

TEST_F(HostileScreenTest, aHundredMegabytePhotoLeavesTheCircleEmptyAndIsNeverHeld) {
    server->setConfig(faultAt(kPhoto, QJsonObject{{QStringLiteral("bodyBytes"), kHugeReplyBytes},
                                                  {QStringLiteral("chunked"), true}}));
    start();
    setDeadline(kLongDeadline);
    fillForm();
    ExchangeMeasure measure;
    QTest::mouseClick(button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(initializer().homeScreen() != nullptr, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!requestsTo(kPhoto).isEmpty(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(network::requestsInFlight() == 0, kWaitMs);
    measure.expectClean("photo", false);

    EXPECT_FALSE(find<Avatar>(QStringLiteral("avatar"))->hasImage());
    EXPECT_TRUE(bar().currentMessage().isEmpty());
    EXPECT_TRUE(frame->loginProvider().isLoggedIn());
}

}  // namespace
}  // namespace quillmar::ui::testing
