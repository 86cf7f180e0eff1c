// Text from outside the client made fit to show: control characters out, line breaks joined or
// kept, the length capped with "…" and never in the middle of a surrogate pair; markup untouched
// (it is shown as plain text, so it is only characters).

#include "ui/widgets/display_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quillmar::ui {
namespace {

using namespace std::string_view_literals;

QString text(std::u16string_view characters) {
    return QString::fromUtf16(characters.data(), static_cast<qsizetype>(characters.size()));
}

TEST(DisplayText, removesControlCharactersAndKeepsEverythingElse) {
    const struct {
        std::u16string_view input;
        LineBreaks lineBreaks;
        std::u16string_view shown;
    } rows[] = {
        {u"Ayşe Yılmaz"sv, LineBreaks::Join, u"Ayşe Yılmaz"sv},
        {u"<b>Bold</b> <img src=\"/dev/zero\">"sv, LineBreaks::Join,
         u"<b>Bold</b> <img src=\"/dev/zero\">"sv},
        {u"a\u0000b\u0007c\u007Fd\u009Be\u001B[31mf"sv, LineBreaks::Join, u"abcde[31mf"sv},
        {u"Ayşe\nYılmaz\tUzman\r\nYazılım\u2028son"sv, LineBreaks::Join,
         u"Ayşe Yılmaz Uzman Yazılım son"sv},
        {u"v1.0.3\r\n- fix\tit\u0007\n\u2029"sv, LineBreaks::Keep, u"v1.0.3\n- fix\tit\n"sv},
        // Marks that would reverse or isolate the text around them.
        {u"fatura\u202Efdp.exe \u2066x\u2069 \u202Ay\u202C"sv, LineBreaks::Join,
         u"faturafdp.exe x y"sv},
        // Joiners and marks that scripts and emoji need stay.
        {u"\U0001F469\u200D\U0001F4BB \u200F\u05E9\u05DC\u05D5\u05DD"sv, LineBreaks::Join,
         u"\U0001F469\u200D\U0001F4BB \u200F\u05E9\u05DC\u05D5\u05DD"sv},
    };
    for (const auto& row : rows) {
        const QString input = text(row.input);
        EXPECT_EQ(displayText(input, 100, row.lineBreaks), text(row.shown)) << input.toStdString();
    }
}

TEST(DisplayText, capsTheLengthWithAnEllipsis) {
    const QString ten = QStringLiteral("0123456789");
    EXPECT_EQ(displayText(ten, 10), ten);
    EXPECT_EQ(displayText(ten + u'x', 10), QStringLiteral("012345678…"));
    EXPECT_EQ(displayText(ten, 1), QStringLiteral("…"));
    EXPECT_EQ(displayText(ten, 0), QString());
    // Removed characters do not count.
    EXPECT_EQ(displayText(QString(50, QChar(0x07)) + QStringLiteral("abc"), 3),
              QStringLiteral("abc"));
    // The cut falls before a pair rather than between its halves.
    const QString pairAtCut =
        QStringLiteral("aaaaaaaa") + text(u"\U0001F600") + QStringLiteral("b");
    EXPECT_EQ(displayText(pairAtCut, 10), QStringLiteral("aaaaaaaa…"));
    EXPECT_EQ(displayText(pairAtCut, 11), pairAtCut);
    // A long text is cut early, not copied whole first.
    EXPECT_EQ(displayText(QString(1'000'000, u'a'), 256).size(), 256);
}

}  // namespace
}  // namespace quillmar::ui
