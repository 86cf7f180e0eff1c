#pragma once
// Decoding of a reply body: strict UTF-8, then one JSON value of any kind.

#include <QByteArray>
#include <QJsonValue>

#include "common/result.h"

namespace quillmar {

// The text of body when it is well-formed UTF-8 (a leading byte-order mark is kept as U+FEFF).
Result<QString> decodeUtf8Strictly(const QByteArray& body);

// The single JSON value of body: an object, array, string, number, true, false or null, with
// only JSON white space (space, tab, line feed, carriage return) around it.
Result<QJsonValue> parseJsonValue(const QByteArray& body);

// decodeUtf8Strictly followed by parseJsonValue.
Result<QJsonValue> decodeJsonReply(const QByteArray& body);

}  // namespace quillmar
