#include "storage/utf8.h"

namespace quillmar {
namespace {

// Number of continuation bytes a lead byte announces, or -1 for a byte that cannot lead.
int continuationCount(std::uint8_t lead) {
    if (lead < 0x80)
        return 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 1;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 2;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 3;
    return -1;
}

// The allowed range of the byte after `lead`; the narrowed ranges exclude overlong forms,
// surrogates and code points above U+10FFFF.
bool secondByteFits(std::uint8_t lead, std::uint8_t second) {
    switch (lead) {
        case 0xE0:
            return second >= 0xA0 && second <= 0xBF;
        case 0xED:
            return second >= 0x80 && second <= 0x9F;
        case 0xF0:
            return second >= 0x90 && second <= 0xBF;
        case 0xF4:
            return second >= 0x80 && second <= 0x8F;
        default:
            return second >= 0x80 && second <= 0xBF;
    }
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const int more = continuationCount(lead);
        if (more < 0 || text.size() - i <= static_cast<std::size_t>(more)) {
            return false;
        }
        if (more > 0 && !secondByteFits(lead, static_cast<std::uint8_t>(text[i + 1]))) {
            return false;
        }
        for (int k = 2; k <= more; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
        }
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

}  // namespace quillmar
