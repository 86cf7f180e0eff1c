#pragma once
// Text that comes from outside the client (a server, a file, the environment) made fit to show:
// without control characters and of bounded length. It is still shown as plain text only
// (Qt::PlainText, or painted): markup in it is data, never interpreted.

#include <QString>

namespace quillmar::ui {

enum class LineBreaks {
    // One line: each line break and tab becomes a space ("\r\n" one space).
    Join,
    // Several lines: "\n" and tabs stay ("\r" goes, so "\r\n" ends a line once).
    Keep,
};

// `text` without control characters (C0, DEL, C1, the line and paragraph separators and the
// bidirectional embedding, override and isolate marks, which could reorder what is shown around
// them), cut to at most `maxChars` characters, the last of them "…" when it was longer. A
// surrogate pair is never split.
QString displayText(const QString& text, qsizetype maxChars,
                    LineBreaks lineBreaks = LineBreaks::Join);

}  // namespace quillmar::ui
