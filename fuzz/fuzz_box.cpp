// Box data files: whatever decodes must encode again, and the encoding must decode to values that
// encode to the same bytes (byte comparison, so a NaN double compares too).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "storage/box_buffer.h"
#include "storage/box_entry_codec.h"

namespace {

using quillmar::BoxBuffer;
using quillmar::BoxEntryCodec;
using quillmar::DecodedEntries;

BoxBuffer encodeAll(const DecodedEntries& decoded) {
    BoxBuffer buffer;
    for (const quillmar::BoxEntry& entry : decoded.entries) {
        // Every decoded entry came from the format, so the format can hold it.
        if (!BoxEntryCodec::encodeEntry(buffer, entry)) {
            std::abort();
        }
    }
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = BoxEntryCodec::decodeEntries(std::span(data, size));
    if (!decoded) {
        return 0;
    }
    const BoxBuffer first = encodeAll(*decoded);
    const auto again = BoxEntryCodec::decodeEntries(first.bytes());
    if (!again || again->invalidOffset != -1 || again->entries.size() != decoded->entries.size()) {
        std::abort();
    }
    const BoxBuffer second = encodeAll(*again);
    if (!std::ranges::equal(first.bytes(), second.bytes())) {
        std::abort();
    }
    return 0;
}
