#include "net/form_encoding.h"

#include <gtest/gtest.h>

namespace quillmar {
namespace {

TEST(FormEncoding, componentsKeepUnreservedBytesAndEncodeTheRest) {
    const struct {
        QString text;
        QByteArray encoded;
    } cases[] = {
        {QStringLiteral("AZaz09-._~"), "AZaz09-._~"},
        {QStringLiteral("a+b/c="), "a%2Bb%2Fc%3D"},
        {QStringLiteral("gizli parola"), "gizli+parola"},
        {QStringLiteral("ş"), "%C5%9F"},
        {QStringLiteral("İ"), "%C4%B0"},
        {QStringLiteral("*!'()&=%"), "%2A%21%27%28%29%26%3D%25"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "%F0%9F%98%80"},
        {QStringLiteral("\n\t"), "%0A%09"},
        {QString(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formEncodeComponent(c.text), c.encoded) << c.text.toStdString();
    }
}

TEST(FormEncoding, fieldsKeepTheirOrderAndJoinWithAmpersand) {
    const FormFields fields = {{QStringLiteral("z"), QStringLiteral("1")},
                               {QStringLiteral("a b"), QString()},
                               {QStringLiteral("z"), QStringLiteral("2")}};
    EXPECT_EQ(encodeForm(fields), "z=1&a+b=&z=2");
    EXPECT_EQ(encodeForm({}), "");
}

}  // namespace
}  // namespace quillmar
