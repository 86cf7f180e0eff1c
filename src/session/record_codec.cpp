#include "session/record_codec.h"

#include <sodium.h>

#include <QByteArray>

#include "quillmar/build_config.h"

namespace quillmar {
namespace {

static_assert(sizeof(build::kCipherKeyHex) - 1 == 2 * crypto_stream_salsa20_KEYBYTES);
static_assert(sizeof(build::kCipherNonceHex) - 1 == 2 * crypto_stream_salsa20_NONCEBYTES);

// Salsa20 is its own inverse: the same call enciphers and deciphers.
QByteArray salsa20(const QByteArray& input) {
    static const int initialised = sodium_init();
    (void)initialised;
    static const QByteArray key = QByteArray::fromHex(build::kCipherKeyHex);
    static const QByteArray nonce = QByteArray::fromHex(build::kCipherNonceHex);
    QByteArray output(input.size(), Qt::Uninitialized);
    crypto_stream_salsa20_xor(reinterpret_cast<unsigned char*>(output.data()),
                              reinterpret_cast<const unsigned char*>(input.constData()),
                              static_cast<unsigned long long>(input.size()),
                              reinterpret_cast<const unsigned char*>(nonce.constData()),
                              reinterpret_cast<const unsigned char*>(key.constData()));
    return output;
}

}  // namespace

QString enc(const QString& text) {
    return QString::fromLatin1(salsa20(text.toUtf8()).toBase64());
}

Result<QString> dec(const QString& text) {
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        text.toUtf8(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return makeError("Kayıt geçerli base64 değil.");
    }
    return QString::fromUtf8(salsa20(*decoded));
}

}  // namespace quillmar
