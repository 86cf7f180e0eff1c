// What the tests of the cross-built client need from inside the Wine prefix, as one small
// program (run with wine):
//
//   quillmar-wine-helper trust CA.pem     puts the certificate into the user's ROOT store, after
//                                         removing earlier ones with the same organisation
//   quillmar-wine-helper version FILE     prints the version resource of FILE, one "name=value"
//                                         line per string and "file=a.b.c.d" from the fixed part
//
// Schannel under Wine checks the chain with the prefix's stores only, so the test installation's
// CA must be there; real Windows would need the same for a private CA. Exit status 0 on success,
// 1 on failure with the reason on standard error.

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8Of(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                          size, nullptr, nullptr);
    return result;
}

std::wstring wideOf(const char* text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), size);
    return result;
}

int fail(const char* what) {
    std::fprintf(stderr, "%s (error %lu)\n", what, ::GetLastError());
    return 1;
}

std::wstring organisationOf(PCCERT_CONTEXT certificate) {
    wchar_t name[256] = {};
    ::CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0,
                         const_cast<char*>(szOID_ORGANIZATION_NAME), name, 256);
    return name;
}

int trust(const char* pemPath) {
    std::string pem;
    if (std::FILE* file = std::fopen(pemPath, "rb")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            pem.append(buffer, got);
        }
        std::fclose(file);
    }
    DWORD size = 0;
    if (pem.empty() ||
        !::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        return fail("cannot read the certificate");
    }
    std::vector<BYTE> der(size);
    ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                           der.data(), &size, nullptr, nullptr);
    PCCERT_CONTEXT added = ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    if (added == nullptr) {
        return fail("not a certificate");
    }
    const std::wstring organisation = organisationOf(added);
    // The registry store itself: changes made through the system store (a collection) were
    // reported done by Wine 8 but not written back once the store held a certificate.
    HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                       CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
    if (store == nullptr) {
        return fail("cannot open the user's ROOT store");
    }
    // Each test run makes a CA of its own: the earlier ones go, so the store does not grow.
    std::vector<PCCERT_CONTEXT> earlier;
    for (PCCERT_CONTEXT found = nullptr;
         (found = ::CertEnumCertificatesInStore(store, found)) != nullptr;) {
        if (!organisation.empty() && organisationOf(found) == organisation) {
            earlier.push_back(::CertDuplicateCertificateContext(found));
        }
    }
    for (PCCERT_CONTEXT old : earlier) {
        ::CertDeleteCertificateFromStore(old);  // frees the context
    }
    const BOOL ok =
        ::CertAddCertificateContextToStore(store, added, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    ::CertFreeCertificateContext(added);
    ::CertCloseStore(store, 0);
    return ok ? 0 : fail("cannot add the certificate");
}

int version(const char* path) {
    const std::wstring file = wideOf(path);
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &handle);
    std::vector<BYTE> data(size);
    if (size == 0 || !::GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
        return fail("no version resource");
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
        fixed != nullptr) {
        std::printf("file=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                    LOWORD(fixed->dwFileVersionLS));
    }
    struct Translation {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                          reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation)) {
        return fail("no translation table");
    }
    for (const wchar_t* name :
         {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
          L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t key[128];
        std::swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations->language,
                      translations->codePage, name);
        wchar_t* value = nullptr;
        if (::VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&value), &length) &&
            value != nullptr) {
            std::printf("%s=%s\n", utf8Of(name).c_str(), utf8Of(value).c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "trust") {
        return trust(argv[2]);
    }
    if (argc == 3 && std::string(argv[1]) == "version") {
        return version(argv[2]);
    }
    std::fprintf(stderr, "usage: quillmar-wine-helper trust CA.pem | version FILE\n");
    return 2;
}
