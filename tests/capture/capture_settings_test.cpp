#include "capture/capture_settings.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace quillmar {
namespace {

struct IntegerCase {
    const char16_t* text;
    std::optional<std::int64_t> expected;
};

void PrintTo(const IntegerCase& c, std::ostream* out) {
    *out << '"' << QString::fromUtf16(c.text).toStdString() << '"';
}

class ParseIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(ParseIntegerTest, acceptsSignDecimalAndHexOnly) {
    EXPECT_EQ(parseInteger(QStringView(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseIntegerTest,
    testing::Values(IntegerCase{u"42", 42}, IntegerCase{u" 42 ", 42}, IntegerCase{u"+7", 7},
                    IntegerCase{u"-5", -5}, IntegerCase{u"0", 0}, IntegerCase{u"007", 7},
                    IntegerCase{u"0x1A", 26}, IntegerCase{u"0X1a", 26}, IntegerCase{u"-0x10", -16},
                    IntegerCase{u"\t\n 120\r", 120}, IntegerCase{u"\u00a0\u3000 9\ufeff", 9},
                    IntegerCase{u"9223372036854775807", INT64_MAX},
                    IntegerCase{u"-9223372036854775808", INT64_MIN},
                    IntegerCase{u"0x7fffffffffffffff", INT64_MAX},
                    IntegerCase{u"9223372036854775808", std::nullopt},
                    IntegerCase{u"-9223372036854775809", std::nullopt},
                    IntegerCase{u"0x8000000000000000", std::nullopt},
                    IntegerCase{u"99999999999999999999999", std::nullopt},
                    IntegerCase{u"", std::nullopt}, IntegerCase{u"   ", std::nullopt},
                    IntegerCase{u"-", std::nullopt}, IntegerCase{u"0x", std::nullopt},
                    IntegerCase{u"1.0", std::nullopt}, IntegerCase{u"1e2", std::nullopt},
                    IntegerCase{u"abc", std::nullopt}, IntegerCase{u"4 2", std::nullopt},
                    IntegerCase{u"+-1", std::nullopt}, IntegerCase{u"0x-1", std::nullopt},
                    IntegerCase{u"\u0661", std::nullopt}, IntegerCase{u"1_000", std::nullopt}));

struct RealCase {
    const char16_t* text;
    std::optional<double> expected;  // NaN stands for "parses to NaN"
};

void PrintTo(const RealCase& c, std::ostream* out) {
    *out << '"' << QString::fromUtf16(c.text).toStdString() << '"';
}

class ParseRealTest : public testing::TestWithParam<RealCase> {};

TEST_P(ParseRealTest, acceptsDecimalExponentAndWords) {
    const auto result = parseReal(QStringView(GetParam().text));
    const auto& expected = GetParam().expected;
    ASSERT_EQ(result.has_value(), expected.has_value());
    if (expected && std::isnan(*expected)) {
        EXPECT_TRUE(std::isnan(*result));
    } else if (expected) {
        EXPECT_EQ(*result, *expected);
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, ParseRealTest,
    testing::Values(RealCase{u"1", 1.0}, RealCase{u"1.0", 1.0}, RealCase{u"1e0", 1.0},
                    RealCase{u"1.", 1.0}, RealCase{u".5", 0.5}, RealCase{u"-2.5E+2", -250.0},
                    RealCase{u"+3e-1", 0.3}, RealCase{u" 100 ", 100.0}, RealCase{u"0", 0.0},
                    RealCase{u"NaN", kNaN}, RealCase{u"-NaN", kNaN}, RealCase{u"Infinity", kInf},
                    RealCase{u"-Infinity", -kInf}, RealCase{u"+Infinity", kInf},
                    RealCase{u"1e400", kInf}, RealCase{u"-1e400", -kInf}, RealCase{u"1e-400", 0.0},
                    RealCase{u"0.000e999999999999999999", 0.0}, RealCase{u"\u2003 2 \u2028", 2.0},
                    RealCase{u"", std::nullopt}, RealCase{u".", std::nullopt},
                    RealCase{u"e5", std::nullopt}, RealCase{u"1e", std::nullopt},
                    RealCase{u"1e+", std::nullopt}, RealCase{u"0x10", std::nullopt},
                    RealCase{u"nan", std::nullopt}, RealCase{u"inf", std::nullopt},
                    RealCase{u"1,5", std::nullopt}, RealCase{u"1.2.3", std::nullopt},
                    RealCase{u"word", std::nullopt}, RealCase{u"--1", std::nullopt}));

TEST(SettingTexts, fallBackWhenNotANumber) {
    EXPECT_EQ(captureIntervalFromText(u"sixty"), 120);
    EXPECT_EQ(captureIntervalFromText(u"1.5"), 120);
    EXPECT_EQ(captureIntervalFromText(u"-3"), -3);
    EXPECT_EQ(idleThresholdFromText(u"word"), 1.0);
    EXPECT_TRUE(std::isnan(idleThresholdFromText(u"NaN")));
    for (const char16_t* on : {u"1", u"1.0", u"1e0", u" 1 ", u"word", u""}) {
        EXPECT_TRUE(flagFromText(QStringView(on))) << QString::fromUtf16(on).toStdString();
    }
    for (const char16_t* off : {u"0", u"2", u"-1", u"NaN", u"0.999", u"Infinity"}) {
        EXPECT_FALSE(flagFromText(QStringView(off))) << QString::fromUtf16(off).toStdString();
    }
}

QJsonValue json(const char* text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Settings that differ from every fallback, so a change is visible.
CaptureSettings distinctSettings() {
    return CaptureSettings{77, 5.5, false, false};
}

void expectSettings(const CaptureSettings& s, std::int64_t interval, double threshold, bool skip,
                    bool detection) {
    EXPECT_EQ(s.captureInterval, interval);
    EXPECT_EQ(s.idleThreshold, threshold);
    EXPECT_EQ(s.skipImageWhenIdle, skip);
    EXPECT_EQ(s.idleDetection, detection);
}

TEST(ApplySettingsReply, replyWithoutConfigChangesNothing) {
    for (const char* reply : {"{}", R"({"CONFIG":null})", R"({"OK":true,"config":{}})"}) {
        CaptureSettings settings = distinctSettings();
        EXPECT_TRUE(applySettingsReply(json(reply), settings).ok()) << reply;
        expectSettings(settings, 77, 5.5, false, false);
    }
}

TEST(ApplySettingsReply, absentAndNullMembersTakeTheFallbackTexts) {
    for (const char* reply :
         {R"({"CONFIG":{}})", R"({"CONFIG":{"SS_FREQ":null,"AFK_TRESHOLD":null,"AFK_NO_SS":null,
            "AFK_USE":null,"OTHER":5}})"}) {
        CaptureSettings settings = distinctSettings();
        EXPECT_TRUE(applySettingsReply(json(reply), settings).ok()) << reply;
        expectSettings(settings, 120, 1.0, true, true);
    }
}

TEST(ApplySettingsReply, textsAreParsed) {
    CaptureSettings settings = distinctSettings();
    const char* reply =
        R"({"CONFIG":{"SS_FREQ":" 0x1A ","AFK_TRESHOLD":"2.5e1","AFK_NO_SS":"0","AFK_USE":"yes"}})";
    EXPECT_TRUE(applySettingsReply(json(reply), settings).ok());
    expectSettings(settings, 26, 25.0, false, true);
}

TEST(ApplySettingsReply, nonTextMemberStopsAtThatKey) {
    struct Case {
        const char* reply;
        std::int64_t interval;
        double threshold;
    };
    for (const Case& c : {Case{R"({"CONFIG":{"SS_FREQ":60}})", 77, 5.5},
                          Case{R"({"CONFIG":{"SS_FREQ":"30","AFK_TRESHOLD":2}})", 30, 5.5},
                          Case{R"({"CONFIG":{"AFK_USE":true,"AFK_NO_SS":"1"}})", 120, 1.0}}) {
        CaptureSettings settings = distinctSettings();
        EXPECT_FALSE(applySettingsReply(json(c.reply), settings).ok()) << c.reply;
        EXPECT_EQ(settings.captureInterval, c.interval) << c.reply;
        EXPECT_EQ(settings.idleThreshold, c.threshold) << c.reply;
    }
    CaptureSettings settings = distinctSettings();
    EXPECT_FALSE(applySettingsReply(json(R"({"CONFIG":{"AFK_USE":true}})"), settings).ok());
    expectSettings(settings, 120, 1.0, true, false);
}

TEST(ApplySettingsReply, replyOrConfigOfTheWrongKindIsAnErrorAndChangesNothing) {
    const QJsonValue replies[] = {json(R"([{"CONFIG":{}}])"), QJsonValue(3),
                                  QJsonValue(true),           QJsonValue(QJsonValue::Null),
                                  json(R"({"CONFIG":"x"})"),  json(R"({"CONFIG":[1]})"),
                                  json(R"({"CONFIG":0})")};
    for (const QJsonValue& reply : replies) {
        CaptureSettings settings = distinctSettings();
        EXPECT_FALSE(applySettingsReply(reply, settings).ok());
        expectSettings(settings, 77, 5.5, false, false);
    }
}

}  // namespace
}  // namespace quillmar
