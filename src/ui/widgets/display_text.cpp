#include "ui/widgets/display_text.h"

namespace quillmar::ui {
namespace {

constexpr QChar kEllipsis(0x2026);

bool isBidiControl(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// "\r" is not among them: it goes, so that "\r\n" counts as one break.
bool isLineBreakOrTab(char16_t c) {
    return c == u'\n' || c == u'\t' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

bool isControl(QChar c) {
    return c.category() == QChar::Other_Control || c.unicode() == 0x2028 || c.unicode() == 0x2029 ||
           isBidiControl(c.unicode());
}

}  // namespace

QString displayText(const QString& text, qsizetype maxChars, LineBreaks lineBreaks) {
    QString shown;
    shown.reserve(qMin(text.size(), maxChars + 1));
    for (const QChar c : text) {
        if (shown.size() > maxChars) {
            break;
        }
        if (lineBreaks == LineBreaks::Keep && (c == u'\n' || c == u'\t')) {
            shown.append(c);
        } else if (lineBreaks == LineBreaks::Join && isLineBreakOrTab(c.unicode())) {
            shown.append(u' ');
        } else if (!isControl(c)) {
            shown.append(c);
        }
    }
    if (shown.size() <= maxChars) {
        return shown;
    }
    if (maxChars <= 0) {
        return {};
    }
    qsizetype keep = maxChars - 1;
    if (keep > 0 && shown.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    shown.truncate(keep);
    shown.append(kEllipsis);
    return shown;
}

}  // namespace quillmar::ui
