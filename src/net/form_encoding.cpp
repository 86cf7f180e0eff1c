#include "net/form_encoding.h"

namespace quillmar {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Appends the encoding of `utf8` to `out`. An image's base64 is hundreds of kilobytes, so the room
// is counted first and the bytes are written through a pointer, not appended one by one.
void appendEncoded(QByteArrayView utf8, QByteArray& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    qsizetype escaped = 0;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        escaped += (!isUnreserved(c) && c != ' ') ? 1 : 0;
    }
    const qsizetype start = out.size();
    out.resize(start + utf8.size() + 2 * escaped);
    char* at = out.data() + start;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            *at++ = ch;
        } else if (c == ' ') {
            *at++ = '+';
        } else {
            *at++ = '%';
            *at++ = kHex[c >> 4];
            *at++ = kHex[c & 0x0F];
        }
    }
}

}  // namespace

QByteArray formEncodeComponent(const QString& text) {
    QByteArray out;
    appendEncoded(text.toUtf8(), out);
    return out;
}

QByteArray encodeForm(const FormFields& fields) {
    QByteArray body;
    for (const auto& [key, value] : fields) {
        if (!body.isEmpty()) {
            body.append('&');
        }
        appendEncoded(key.toUtf8(), body);
        body.append('=');
        appendEncoded(value.toUtf8(), body);
    }
    return body;
}

}  // namespace quillmar
