#pragma once
// For the tests of signed Windows files: a throw-away code-signing certificate made with openssl,
// the build's own signing step (cmake/windows_sign.cmake) run as the build runs it, osslsigncode's
// check, and the place of a byte that a signature covers.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

#include "e2e_support.h"

namespace quillmar::e2e {

// Why signing cannot be tested here (openssl or osslsigncode missing), or empty.
QString missingSigningTools();

struct SigningCertificate {
    QString pkcs12;       // key and certificate, protected by the password
    QString certificate;  // the certificate alone (PEM), to check signatures against
    QString password;
};

// A self-signed certificate for code signing, made in `folder`; nullopt when openssl failed, with
// its output in `error`.
std::optional<SigningCertificate> makeSigningCertificate(const QString& folder,
                                                         const QString& password, QString* error);

// The environment the build signs in: QUILLMAR_SIGN_* from the certificate (none without one)
// and the time-stamp server when given; every other QUILLMAR_SIGN_* of this process is removed.
QProcessEnvironment signingEnvironment(const std::optional<SigningCertificate>& certificate,
                                       const QString& timestampUrl = {});

// `cmake -DFILES=<files> [-D<definitions>...] -P cmake/windows_sign.cmake`, as the build runs it.
ToolRun runSignScript(const QStringList& files, const QProcessEnvironment& environment,
                      const QStringList& definitions = {});

// `osslsigncode verify` of `file` against the certificate `caFile`, with `extra` arguments.
ToolRun verifySignature(const QString& file, const QString& caFile, const QStringList& extra = {});

// The offset of a byte whose change a signature's digest must notice: the middle of a PE file's
// content before its certificate table, or a byte of the cabinet an MSI carries. nullopt for a
// file of neither kind.
std::optional<qint64> coveredByteOffset(const QString& file);
// Inverts the byte at `offset`.
bool flipByte(const QString& file, qint64 offset);

QByteArray fileBytes(const QString& file);

}  // namespace quillmar::e2e
