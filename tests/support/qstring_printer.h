#pragma once
// Readable GoogleTest failure messages for texts: QString values print as quoted UTF-8.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
