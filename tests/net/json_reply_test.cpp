#include "net/json_reply.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace quillmar {
namespace {

TEST(JsonReply, anyKindOfValueIsDecodedWithJsonWhiteSpaceAround) {
    const struct {
        QByteArray body;
        QJsonValue value;
    } cases[] = {
        {"null", QJsonValue(QJsonValue::Null)},
        {"true", QJsonValue(true)},
        {" \t\r\nfalse\n", QJsonValue(false)},
        {"42", QJsonValue(42)},
        {"-1.5e2", QJsonValue(-150.0)},
        {"\"x\"", QJsonValue(QStringLiteral("x"))},
        {"\"\\u015f\"", QJsonValue(QStringLiteral("ş"))},
        {"[1,[2]]", QJsonValue(QJsonArray{1, QJsonArray{2}})},
        {"{\"a\":{\"b\":null}}",
         QJsonValue(QJsonObject{
             {QStringLiteral("a"), QJsonObject{{QStringLiteral("b"), QJsonValue::Null}}}})},
        {"[]", QJsonValue(QJsonArray{})},
        {"-0", QJsonValue(0)},
        {"1E+2", QJsonValue(100)},
        {"\"\\\"\\/\\b\\n\"", QJsonValue(QStringLiteral("\"/\b\n"))},
    };
    for (const auto& c : cases) {
        const Result<QJsonValue> value = decodeJsonReply(c.body);
        ASSERT_TRUE(value.ok()) << c.body.toStdString() << ": " << value.message();
        EXPECT_EQ(value.value(), c.value) << c.body.toStdString();
    }
}

TEST(JsonReply, bodiesThatAreNotExactlyOneValueFail) {
    // Neither a list of values, nor a body that would close a wrapping array itself, nor what
    // Qt's own parser lets through ("1.", ".5", "\x", raw control characters) passes.
    const QByteArray bodies[] = {"",       " ",          "1,2",       "1]",       "],[",
                                 "1] [2",  "[1] [2]",    "{} {}",     "1 2",      "tru",
                                 "'x'",    "NaN",        "01",        "\v1",      "\xC2\xA0 1",
                                 "<html>", "{\"a\":1,}", "[1,]",      "\"\x01\"", "1]//",
                                 "1.",     ".5",         "-",         "1e",       "\"\\x\"",
                                 "\"\t\"", "[1,2",       "{\"a\" 1}", "{a:1}",    "\"\\u12\""};
    for (const QByteArray& body : bodies) {
        const Result<QJsonValue> value = decodeJsonReply(body);
        ASSERT_FALSE(value.ok()) << "accepted: " << body.toStdString();
        EXPECT_NE(value.message().find("JSON"), std::string::npos) << value.message();
    }
}

TEST(JsonReply, malformedUtf8FailsBeforeJsonDecoding) {
    const QByteArray bodies[] = {"\"\xFF\"", "\"\xC5\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
                                 "\"\xF4\x90\x80\x80\""};
    for (const QByteArray& body : bodies) {
        const Result<QJsonValue> value = decodeJsonReply(body);
        ASSERT_FALSE(value.ok()) << body.toHex().toStdString();
        EXPECT_EQ(value.message(), "Sunucu yanıtı geçerli UTF-8 değil.");
    }
}

TEST(JsonReply, aByteOrderMarkIsKeptAndRejectedByTheJsonDecoder) {
    ASSERT_TRUE(decodeUtf8Strictly("\xEF\xBB\xBFx").ok());
    EXPECT_EQ(decodeUtf8Strictly("\xEF\xBB\xBFx").value(), QStringLiteral("\uFEFFx"));
    EXPECT_FALSE(decodeJsonReply("\xEF\xBB\xBF{}").ok());
}

}  // namespace
}  // namespace quillmar
