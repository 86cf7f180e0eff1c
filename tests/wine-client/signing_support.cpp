/*
 * Helpers the signing tests call in a fixed order. makeSigningCertificate writes a throw-away key
 * and code-signing certificate with openssl. signingEnvironment puts it into the variables the
 * build's signing script reads, runSignScript runs that script through cmake, and verifySignature
 * asks osslsigncode about the result. coveredByteOffset and flipByte then damage one byte that a
 * signature must cover, found by walking a PE file's headers or by searching an MSI for its
 * cabinet. Tool paths come from build definitions, and missingSigningTools takes an empty openssl
 * or osslsigncode path to mean that tool is absent.
 */
#include "signing_support.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace quillmar::e2e {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kCmake = QStringLiteral(QUILLMAR_CMAKE_COMMAND);
const QString kSignScript = QStringLiteral(QUILLMAR_SIGN_SCRIPT);
const QString kOpenssl = QStringLiteral(QUILLMAR_OPENSSL);
const QString kOsslsigncode = QStringLiteral(QUILLMAR_OSSLSIGNCODE);

// 300'000 ms, five minutes, shared by every tool run here, key generation included.
constexpr int kToolTimeoutMs = 300'000;

ToolRun openssl(const QStringList& arguments) {
    return runTool(kOpenssl, arguments, QProcessEnvironment::systemEnvironment(), kToolTimeoutMs);
}

QString runText(const ToolRun& run) {
    return QString::fromUtf8(run.out + run.err);
}

// Reads four bytes at `offset` as a little-endian number, the way PE headers store them; nullopt
// when the seek fails or fewer than four bytes remain.
std::optional<quint32> readLe32(QFile& file, qint64 offset) {
    uchar bytes[4];
    if (!file.seek(offset) || file.read(reinterpret_cast<char*>(bytes), 4) != 4) {
        return std::nullopt;
    }
    return qFromLittleEndian<quint32>(bytes);
}

// The PE certificate table's file offset (its data directory entry 4), or the file's size when
// the file carries none: everything before it is covered by the digest but for the checksum and
// that entry, which sit in the headers.
std::optional<qint64> peContentEnd(QFile& file) {
    // Offset 0x3C holds where the PE signature starts; a value past the end of the file means
    // there are no headers to walk.
    const std::optional<quint32> header = readLe32(file, 0x3C);
    if (!header || *header > file.size()) {
        return std::nullopt;
    }
    // The optional header follows the four-byte PE signature and the 20-byte COFF header.
    const qint64 optionalHeader = *header + 4 + 20;
    uchar magic[2];
    if (!file.seek(optionalHeader) || file.read(reinterpret_cast<char*>(magic), 2) != 2) {
        return std::nullopt;
    }
    const quint16 kind = qFromLittleEndian<quint16>(magic);
    // Magic 0x20B marks PE32+, whose data directories start 112 bytes in, 16 more than PE32's 96.
    // Example: a signature at 0x80 puts the optional header at 0x98 and, for PE32+, the
    // directories at 0x108, so entry 4 (8 bytes per entry) is read at 0x128.
    const qint64 directories = optionalHeader + (kind == 0x20B ? 112 : 96);
    const std::optional<quint32> certificates = readLe32(file, directories + 4 * 8);
    if (!certificates) {
        return std::nullopt;
    }
    // A table offset of 0 means the image has no certificate table yet, so the whole file counts
    // as content.
    return *certificates != 0 ? qint64(*certificates) : file.size();
}

}  // namespace

QString missingSigningTools() {
    if (kOpenssl.isEmpty()) {
        return u"openssl is not installed"_s;
    }
    if (kOsslsigncode.isEmpty()) {
        return u"osslsigncode is not installed (Debian package osslsigncode)"_s;
    }
    return {};
}

std::optional<SigningCertificate> makeSigningCertificate(const QString& folder,
                                                         const QString& password, QString* error) {
    SigningCertificate made{folder + u"/signing.p12"_s, folder + u"/signing.pem"_s, password};
    const QString key = folder + u"/signing.key"_s;
    // The password goes to openssl through a file: it may hold any character.
    const QString passwordFile = folder + u"/signing.password"_s;
    QFile file(passwordFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(password.toUtf8()) < 0) {
        *error = u"cannot write "_s + passwordFile;
        return std::nullopt;
    }
    file.close();
    // Self-signed RSA certificate valid for two days, marked for digital signature and code
    // signing; -nodes leaves the key file unencrypted so the pkcs12 step can read it directly.
    const ToolRun request = openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s,
                                     u"-keyout"_s, key, u"-out"_s, made.certificate, u"-days"_s,
                                     u"2"_s, u"-subj"_s, u"/CN=Quillmar Test Signing"_s,
                                     u"-addext"_s, u"keyUsage=critical,digitalSignature"_s,
                                     u"-addext"_s, u"extendedKeyUsage=codeSigning"_s});
    if (request.exitCode != 0) {
        *error = runText(request);
        return std::nullopt;
    }
    const ToolRun bundle =
        openssl({u"pkcs12"_s, u"-export"_s, u"-inkey"_s, key, u"-in"_s, made.certificate, u"-out"_s,
                 made.pkcs12, u"-passout"_s, u"file:"_s + passwordFile});
    // Removed as soon as the bundle step has run, whether or not openssl succeeded.
    QFile::remove(passwordFile);
    if (bundle.exitCode != 0) {
        *error = runText(bundle);
        return std::nullopt;
    }
    return made;
}

QProcessEnvironment signingEnvironment(const std::optional<SigningCertificate>& certificate,
                                       const QString& timestampUrl) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inherited values are dropped first, so a setting in the calling shell cannot change what a
    // test signs with.
    for (const QString& name : {u"QUILLMAR_SIGN_PKCS12"_s, u"QUILLMAR_SIGN_PASSWORD"_s,
                                u"QUILLMAR_SIGN_TIMESTAMP_URL"_s}) {
        environment.remove(name);
    }
    if (certificate) {
        environment.insert(u"QUILLMAR_SIGN_PKCS12"_s, certificate->pkcs12);
        environment.insert(u"QUILLMAR_SIGN_PASSWORD"_s, certificate->password);
    }
    if (!timestampUrl.isEmpty()) {
        environment.insert(u"QUILLMAR_SIGN_TIMESTAMP_URL"_s, timestampUrl);
    }
    return environment;
}

ToolRun runSignScript(const QStringList& files, const QProcessEnvironment& environment,
                      const QStringList& definitions) {
    // FILES becomes a CMake list, with the paths joined by semicolons. Every -D is placed before
    // -P because cmake applies definitions only when they come ahead of the script.
    QStringList arguments{u"-DFILES="_s + files.join(u';')};
    for (const QString& definition : definitions) {
        arguments << u"-D"_s + definition;
    }
    arguments << u"-P"_s << kSignScript;
    return runTool(kCmake, arguments, environment, kToolTimeoutMs);
}

ToolRun verifySignature(const QString& file, const QString& caFile, const QStringList& extra) {
    return runTool(kOsslsigncode,
                   QStringList{u"verify"_s, u"-CAfile"_s, caFile} + extra + QStringList{file},
                   QProcessEnvironment::systemEnvironment(), kToolTimeoutMs);
}

std::optional<qint64> coveredByteOffset(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray head = file.read(8);
    if (head.startsWith("MZ")) {
        const std::optional<qint64> end = peContentEnd(file);
        // The middle of the covered content: for a 1,000,000-byte image with no table yet, byte
        // 500,000.
        return end ? std::optional<qint64>(*end / 2) : std::nullopt;
    }
    if (head == QByteArray::fromHex("d0cf11e0a1b11ae1")) {
        // The cabinet is a stream of its own and starts a sector, so its header's first bytes
        // are all in that stream: what the MSI's digest is computed over. A header is "MSCF",
        // four zero bytes and, at 24, format version 1.3.
        file.seek(0);
        const QByteArray bytes = file.readAll();
        // Scans the whole file for "MSCF" and keeps the first hit that also passes the header
        // checks, so the same four letters inside other data are skipped. The at + 26 <= size test
        // keeps the version bytes inside the buffer.
        for (qsizetype at = bytes.indexOf("MSCF"); at >= 0; at = bytes.indexOf("MSCF", at + 1)) {
            if (at + 26 <= bytes.size() && bytes.mid(at + 4, 4) == QByteArray(4, '\0') &&
                bytes[at + 24] == 3 && bytes[at + 25] == 1) {
                return at + 16;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool flipByte(const QString& path, qint64 offset) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset)) {
        return false;
    }
    char byte = 0;
    // The read moved the position one byte forward, so this second seek puts the write back on the
    // same byte.
    if (file.read(&byte, 1) != 1 || !file.seek(offset)) {
        return false;
    }
    // Inverting every bit changes the byte whatever its value, so the file always differs
    // afterwards.
    byte = char(~byte);
    return file.write(&byte, 1) == 1;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives empty bytes, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace quillmar::e2e
