#include "storage/box_entry_codec.h"

#include <array>
#include <limits>
#include <new>
#include <string>

#include "storage/box_buffer.h"
#include "storage/box_value_reader.h"
#include "storage/box_value_writer.h"

namespace quillmar {
namespace {

// Entries are small and few, so the plain table-driven form (reflected polynomial 0xEDB88320)
// is fast enough and keeps the store free of a checksum library.
constexpr std::array<std::uint32_t, 256> makeCrc32Table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32Table = makeCrc32Table();

std::uint32_t loadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void storeU32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Checks 1 to 4 of decoding: enough bytes for L, L >= 8, the entry fits, the checksum holds.
bool isValidEntryAt(std::span<const std::uint8_t> bytes, std::size_t p, std::uint32_t& length) {
    const std::size_t remaining = bytes.size() - p;
    if (remaining < boxformat::kLengthSize)
        return false;
    length = loadU32(bytes.data() + p);
    if (length < boxformat::kMinEntryLength || length > remaining)
        return false;
    const std::size_t checked = length - boxformat::kChecksumSize;
    return boxCrc32(bytes.subspan(p, checked)) == loadU32(bytes.data() + p + checked);
}

Result<BoxEntry> decodeValidEntry(std::span<const std::uint8_t> entryBytes) {
    BoxValueReader reader(
        entryBytes.subspan(boxformat::kLengthSize, entryBytes.size() - boxformat::kMinEntryLength));
    BoxEntry entry;
    entry.key = reader.readKey();
    if (!reader.failed() && reader.atEnd()) {
        entry.deleted = true;
    } else if (!reader.failed()) {
        entry.value = reader.readValue();  // Spare bytes after the value are ignored.
    }
    if (reader.failed()) {
        return makeError(reader.error());
    }
    entry.length = static_cast<std::uint32_t>(entryBytes.size());
    return entry;
}

}  // namespace

std::uint32_t boxCrc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes)
        crc = kCrc32Table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

Result<std::uint32_t> BoxEntryCodec::encodeEntry(BoxBuffer& buffer, const BoxEntry& entry) {
    const std::size_t start = buffer.size();
    const std::uint8_t placeholder[boxformat::kLengthSize] = {};
    buffer.append(placeholder, sizeof placeholder);
    BoxValueWriter writer(buffer);
    Status status = writer.writeKey(entry.key);
    if (status && !entry.deleted) {
        status = writer.writeValue(entry.value);
    }
    const std::size_t length = buffer.size() - start + boxformat::kChecksumSize;
    if (status && length > std::numeric_limits<std::uint32_t>::max()) {
        status = makeError("Entry longer than 4294967295 bytes.");
    }
    if (!status) {
        buffer.truncate(start);
        return status.error();
    }
    std::uint8_t field[4];
    storeU32(field, static_cast<std::uint32_t>(length));
    buffer.overwrite(start, field, sizeof field);
    storeU32(field, boxCrc32(buffer.bytes().subspan(start)));
    buffer.append(field, sizeof field);
    return static_cast<std::uint32_t>(length);
}

Result<DecodedEntries> BoxEntryCodec::decodeEntries(std::span<const std::uint8_t> bytes) {
    DecodedEntries decoded;
    std::size_t p = 0;
    while (p < bytes.size()) {
        std::uint32_t length = 0;
        if (!isValidEntryAt(bytes, p, length)) {
            decoded.invalidOffset = static_cast<std::int64_t>(p);
            break;
        }
        // An entry whose values do not fit in memory is undecodable like any other; the box is
        // then not opened and its file stays as it is.
        Result<BoxEntry> entry = makeError("");
        try {
            entry = decodeValidEntry(bytes.subspan(p, length));
        } catch (const std::bad_alloc&) {
            return makeError("Cannot read: the entry at offset " + std::to_string(p) +
                             " does not fit in memory.");
        }
        if (!entry) {
            return entry.error();
        }
        entry->offset = static_cast<std::int64_t>(p);
        decoded.entries.push_back(std::move(entry).value());
        p += length;
    }
    return decoded;
}

}  // namespace quillmar
