#pragma once
// The stored form of the session record: UTF-8, Salsa20 with the build's key and nonce from
// block 0, standard base64. The same text always gives the same stored form.

#include <QString>

#include "common/result.h"

namespace quillmar {

QString enc(const QString& text);

// Fails for text that is not valid base64; malformed UTF-8 becomes U+FFFD.
Result<QString> dec(const QString& text);

}  // namespace quillmar
