/*
 * Tests the session User record: fromMap reads eight string members from a JSON object, toMap
 * writes them back, and recordJson emits them as compact JSON in a fixed member order.
 * jsonStringLiteral does the string escaping for that output. It is checked against hand-written
 * literals and against Qt's compact writer for every character from U+0001 up to the surrogates.
 */
#include "session/user.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "net/json_reply.h"
#include "support/qstring_printer.h"

namespace quillmar {
namespace {

// The member names of a User map, in the order recordJson writes them.
const char* const kKeys[] = {"site",     "username", "password",      "crmid",
                             "fullName", "photoUrl", "ombrelanTitle", "position"};

User sampleUser() {
    // The quoted password and the non-ASCII letters make the round trips pass through escaping and
    // UTF-8.
    return User{QStringLiteral("ombrelan.example.com.tr"),
                QStringLiteral("ayşe"),
                QStringLiteral("gizli \"parola\""),
                QStringLiteral("42"),
                QStringLiteral("Ayşe Yılmaz"),
                QStringLiteral("https://ombrelan.example.com.tr/uploads/a.png"),
                QStringLiteral("Uzman"),
                QStringLiteral("Yazılım")};
}

QJsonObject sampleMap() {
    return sampleUser().toMap();
}

// An unknown member must not cause a failure, and toMap must not carry it back out.
TEST(User, fromMapTakesTheEightStringsAndIgnoresOtherMembers) {
    QJsonObject map = sampleMap();
    map.insert(QStringLiteral("extra"), 5);
    const Result<User> user = User::fromMap(map);
    ASSERT_TRUE(user.ok()) << user.message();
    EXPECT_EQ(user.value(), sampleUser());
    EXPECT_EQ(user->toMap(), sampleMap());
}

TEST(User, fromMapFailsForEveryMissingOrNonStringKey) {
    for (const char* key : kKeys) {
        const QString name = QString::fromLatin1(key);
        // Each key is tried four ways, 32 cases in all: removed, null, a number and an array
        // holding a string.
        for (const QJsonValue& replacement :
             {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null), QJsonValue(1),
              QJsonValue(QJsonArray{QStringLiteral("x")})}) {
            QJsonObject map = sampleMap();
            // Undefined stands for removing the key rather than for a stored value.
            if (replacement.isUndefined()) {
                map.remove(name);
            } else {
                map.insert(name, replacement);
            }
            EXPECT_FALSE(User::fromMap(map).ok()) << key;
        }
    }
}

TEST(User, recordJsonHasTheMembersInRecordOrderWithoutWhiteSpace) {
    const User user{QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("p"),
                    QStringLiteral("c"), QStringLiteral("f"), QStringLiteral("h"),
                    QStringLiteral("o"), QStringLiteral("q")};
    // One-letter values make the expected text show the member order and the absence of spaces
    // directly.
    EXPECT_EQ(
        recordJson(user),
        QStringLiteral("{\"site\":\"s\",\"username\":\"u\",\"password\":\"p\",\"crmid\":\"c\","
                       "\"fullName\":\"f\",\"photoUrl\":\"h\",\"ombrelanTitle\":\"o\","
                       "\"position\":\"q\"}"));
    // recordJson's output must also parse back to exactly the map that toMap produces.
    const Result<QJsonValue> parsed = parseJsonValue(recordJson(sampleUser()).toUtf8());
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed->toObject(), sampleMap());
}

TEST(User, stringsAreEscapedAsAStandardJsonWriterDoes) {
    const struct {
        QString text;
        QString literal;
    } cases[] = {
        {QStringLiteral("a\"b\\c"), QStringLiteral("\"a\\\"b\\\\c\"")},
        {QStringLiteral("\b\f\n\r\t"), QStringLiteral("\"\\b\\f\\n\\r\\t\"")},
        {QString(QChar(0x01)) + QChar(0x1F), QStringLiteral("\"\\u0001\\u001f\"")},
        {QStringLiteral("/ş😀\u007F\u2028"), QStringLiteral("\"/ş😀\u007F\u2028\"")},
        {QString(QChar(0xD800)) + u'x', QStringLiteral("\"\\ud800x\"")},
        {QString(QChar(0xDC00)), QStringLiteral("\"\\udc00\"")},
        {QString(), QStringLiteral("\"\"")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonStringLiteral(c.text), c.literal) << c.literal.toStdString();
    }
}

TEST(User, escapingAgreesWithQtsWriterForEveryBmpCharacterOutsideSurrogates) {
    QString all;
    // Starting at 1 leaves out U+0000, and stopping before 0xD800 keeps out the surrogates, which
    // the previous test covers by hand.
    for (char16_t c = 1; c < 0xD800; ++c) {
        all += QChar(c);
    }
    // The compact output of a one-element array is the string literal wrapped in '[' and ']',
    // which mid strips off below.
    const QByteArray qt = QJsonDocument(QJsonArray{all}).toJson(QJsonDocument::Compact);
    const QByteArray ours = jsonStringLiteral(all).toUtf8();
    // Qt may write a control character's hex digits in either case; JSON readers take both.
    EXPECT_EQ(qt.mid(1, qt.size() - 2).toLower(), ours.toLower());
}

}  // namespace
}  // namespace quillmar
