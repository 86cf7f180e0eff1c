#pragma once
// The body of an application/x-www-form-urlencoded POST.

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace quillmar {

using FormFields = std::vector<std::pair<QString, QString>>;  // wire order

// Percent-encodes the UTF-8 bytes of one key or value: A-Z a-z 0-9 - . _ ~ stay, a space
// becomes "+", every other byte becomes %XX with upper-case hex digits.
QByteArray formEncodeComponent(const QString& text);

// "key=value" pairs in the given order, joined by "&".
QByteArray encodeForm(const FormFields& fields);

}  // namespace quillmar
