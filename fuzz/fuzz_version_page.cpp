// The vendor's download page, read for the offered version.

#include <QString>
#include <cstdint>

#include "net/version_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString page =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)quillmar::readRemoteVersion(page);
    return 0;
}
