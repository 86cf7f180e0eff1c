// The stored session record: the input as the stored text (base64 and the cipher), and the input
// as the deciphered JSON, which is enciphered first so the reader gets past the cipher. A record
// that restores must restore the same user after it is stored again.

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "session/gs.h"
#include "session/record_codec.h"

namespace {

void checkRoundTrip(const quillmar::Result<quillmar::User>& restored) {
    if (!restored) {
        return;
    }
    const auto again = quillmar::userFromRecord(quillmar::storedRecord(*restored).toStdString());
    quillmar::User expected = *restored;
    expected.password.clear();
    if (!again || !(*again == expected)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkRoundTrip(quillmar::userFromRecord(text));
    const QString json = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    checkRoundTrip(quillmar::userFromRecord(quillmar::enc(json).toStdString()));
    return 0;
}
