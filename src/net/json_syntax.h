#pragma once
// A strict check of JSON text against the grammar of RFC 8259. Qt's parser is lenient in places
// (it takes "1.", ".5", unknown escapes and raw control characters in strings), so reply bodies
// are checked here first and only well-formed text reaches it.

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace quillmar {

struct JsonSyntaxError {
    QString reason;
    qsizetype offset = 0;
};

// Nothing when text is exactly one JSON value with optional white space around it.
std::optional<JsonSyntaxError> checkJsonSyntax(QByteArrayView text);

}  // namespace quillmar
