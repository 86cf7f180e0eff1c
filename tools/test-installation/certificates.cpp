#include "certificates.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace quillmar::testinstallation {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

constexpr long kValiditySeconds = 60L * 60 * 24 * 365;
constexpr long kDaySeconds = 60L * 60 * 24;

bool setRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return false;
    }
    bytes[0] &= 0x7F;  // serial numbers are positive
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    const bool ok = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
    return ok;
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        return false;
    }
    const bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

CertPtr newCertificate(EVP_PKEY* key, const std::string& commonName) {
    CertPtr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get())) {
        return nullptr;
    }
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Quillmar test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return cert;
}

CertPtr makeAuthority(EVP_PKEY* key) {
    const std::string name = "Quillmar Test CA " + std::to_string(getpid());
    CertPtr cert = newCertificate(key, name);
    if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1 ||
        !addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(cert.get(), key, EVP_sha256()) == 0) {
        return nullptr;
    }
    return cert;
}

CertPtr makeServerCert(EVP_PKEY* key, X509* authority, EVP_PKEY* authorityKey,
                       const CertificateOptions& options) {
    const bool named = !options.otherName.empty();
    CertPtr cert = newCertificate(key, named ? options.otherName : "127.0.0.1");
    if (cert && options.expired) {
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -2 * kDaySeconds);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), -kDaySeconds);
    }
    std::string altNames = named ? "DNS:" + options.otherName : "IP:127.0.0.1,DNS:localhost";
    if (!named && !options.address.empty()) {
        altNames += ",IP:" + options.address;
    }
    if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(authority)) != 1 ||
        !addExtension(cert.get(), authority, NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(cert.get(), authority, NID_key_usage,
                      "critical,digitalSignature,keyEncipherment") ||
        !addExtension(cert.get(), authority, NID_ext_key_usage, "serverAuth") ||
        !addExtension(cert.get(), authority, NID_subject_alt_name, altNames.c_str()) ||
        !addExtension(cert.get(), authority, NID_subject_key_identifier, "hash") ||
        !addExtension(cert.get(), authority, NID_authority_key_identifier, "keyid:always") ||
        X509_sign(cert.get(), authorityKey, EVP_sha256()) == 0) {
        return nullptr;
    }
    return cert;
}

bool writeCert(const std::filesystem::path& path, X509* cert) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = PEM_write_X509(file, cert) == 1;
    return std::fclose(file) == 0 && ok;
}

bool writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

bool makeCertificates(const std::filesystem::path& dir, const CertificateOptions& options,
                      CertificateFiles& files, std::string& error) {
    const KeyPtr authorityKey(EVP_EC_gen("P-256"));
    const KeyPtr serverKey(EVP_EC_gen("P-256"));
    if (!authorityKey || !serverKey) {
        error = "key generation failed";
        return false;
    }
    const CertPtr authority = makeAuthority(authorityKey.get());
    const CertPtr server =
        authority ? makeServerCert(serverKey.get(), authority.get(), authorityKey.get(), options)
                  : nullptr;
    if (!server) {
        error = "certificate signing failed";
        return false;
    }
    files = {dir / "ca.pem", dir / "server-cert.pem", dir / "server-key.pem"};
    if (!writeCert(files.caCert, authority.get()) || !writeCert(files.serverCert, server.get()) ||
        !writeKey(files.serverKey, serverKey.get())) {
        error = "cannot write certificate files to " + dir.string();
        return false;
    }
    return true;
}

}  // namespace quillmar::testinstallation
