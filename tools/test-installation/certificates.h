#pragma once
// A throw-away certificate authority and a server certificate signed by it, written as PEM files.
// The server certificate names 127.0.0.1, localhost and the address the server listens on, and is
// valid now, unless the options ask for one that a client must refuse although it trusts the
// authority.

#include <filesystem>
#include <string>

namespace quillmar::testinstallation {

struct CertificateFiles {
    std::filesystem::path caCert;
    std::filesystem::path serverCert;
    std::filesystem::path serverKey;
};

struct CertificateOptions {
    // When set, the certificate names only this DNS name instead of 127.0.0.1 and localhost.
    std::string otherName;
    // Another IP address (IPv4 or IPv6 literal) the certificate names beside 127.0.0.1 and
    // localhost; ignored with otherName.
    std::string address;
    // When set, the certificate's validity ended a day ago.
    bool expired = false;
};

// Makes a new CA and a server certificate signed by it in dir. Returns false with a reason in
// error when OpenSSL fails.
bool makeCertificates(const std::filesystem::path& dir, const CertificateOptions& options,
                      CertificateFiles& files, std::string& error);

}  // namespace quillmar::testinstallation
