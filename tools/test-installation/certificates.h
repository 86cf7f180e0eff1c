#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
// written as PEM files.

#include <filesystem>
#include <string>

namespace quillmar::testinstallation {

struct CertificateFiles {
    std::filesystem::path caCert;
    std::filesystem::path serverCert;
    std::filesystem::path serverKey;
};

// Makes a new CA and a server certificate signed by it in dir. Returns false with a reason in
// error when OpenSSL fails.
bool makeCertificates(const std::filesystem::path& dir, CertificateFiles& files,
                      std::string& error);

}  // namespace quillmar::testinstallation
