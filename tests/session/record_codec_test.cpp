/*
 * Checks the record codec from outside: enc turns a QString into base64 text of its UTF-8 bytes
 * XORed with a key stream, and dec reverses it, failing on text that is not base64. The tests rely
 * on that XOR structure. They recover the key stream by encoding zero bytes and build ciphertext
 * by hand to feed dec.
 */
#include "session/record_codec.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace quillmar {
namespace {

// Gives the raw cipher bytes behind enc's output, so tests can compare them byte by byte.
QByteArray unbase64(const QString& text) {
    return QByteArray::fromBase64(text.toLatin1());
}

TEST(RecordCodec, decUndoesEncForAnyText) {
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("{\"fullName\":\"Ayşe Yılmaz\",\"position\":\"Yazılım\"}"),
        QStringLiteral("ĞÜŞİÖÇ ğüşıöç 😀👍🏽 \u2028 \n\t\""),
        QString(300, QChar(u'ş')),
    };
    for (const QString& text : texts) {
        const QString stored = enc(text);
        const qsizetype n = text.toUtf8().size();
        // Base64 length of n UTF-8 bytes: "a" is 1 byte so 4 characters, 300 'ş' are 600 bytes so
        // 800, and the empty string gives 0.
        EXPECT_EQ(stored.size(), 4 * ((n + 2) / 3)) << n;
        // Encoding the same text twice must give the same string.
        EXPECT_EQ(stored, enc(text));
        const Result<QString> back = dec(stored);
        ASSERT_TRUE(back.ok()) << back.message();
        EXPECT_EQ(back.value(), text);
    }
}

TEST(RecordCodec, everyRecordStartsFromTheSameKeyStream) {
    // With one key stream for all records, XOR of two ciphertexts is XOR of the plaintexts,
    // and the text is not merely base64-encoded.
    const QByteArray a = "ayse:gizli parola";
    // Both texts are 17 bytes, so every index in the loop exists in both ciphertexts.
    const QByteArray b = "mehmet:baska sifr";
    const QByteArray ca = unbase64(enc(QString::fromLatin1(a)));
    const QByteArray cb = unbase64(enc(QString::fromLatin1(b)));
    ASSERT_EQ(ca.size(), a.size());
    // A ciphertext that differs from the plaintext shows the bytes are changed before base64.
    EXPECT_NE(ca, a);
    for (qsizetype i = 0; i < a.size(); ++i) {
        EXPECT_EQ(ca[i] ^ cb[i], a[i] ^ b[i]) << i;
    }
}

TEST(RecordCodec, decRejectsTextThatIsNotBase64) {
    for (const QString& text :
         {QStringLiteral("not base64!"), QStringLiteral("şşşş"), QStringLiteral("ab-_"),
          QStringLiteral("a b="), QStringLiteral("ab=c")}) {
        EXPECT_FALSE(dec(text).ok()) << text.toStdString();
    }
}

TEST(RecordCodec, malformedUtf8BecomesReplacementCharacters) {
    // enc of zero bytes is the key stream itself; XOR with it enciphers arbitrary bytes.
    const QByteArray keyStream = unbase64(enc(QString(4, QChar(0))));
    const QByteArray plain = "a\xFF\xC5z";
    QByteArray cipher(plain.size(), '\0');
    for (qsizetype i = 0; i < plain.size(); ++i) {
        cipher[i] = static_cast<char>(plain[i] ^ keyStream[i]);
    }
    const Result<QString> text = dec(QString::fromLatin1(cipher.toBase64()));
    ASSERT_TRUE(text.ok()) << text.message();
    // 0xFF never appears in UTF-8, and 0xC5 starts a two-byte sequence that 'z' does not continue,
    // so each becomes one U+FFFD while 'z' is kept.
    EXPECT_EQ(text.value(), QStringLiteral("a\uFFFD\uFFFDz"));
}

}  // namespace
}  // namespace quillmar
