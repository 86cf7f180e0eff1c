#pragma once
// Encoder and decoder of the entries of a box data file. Layout of one entry (little-endian):
//
//   u32 L | key | value (absent for a deletion) | u32 CRC-32 of the first L - 4 bytes
//
// key:   0x00 u32                       integer key
//        0x01 u8 N, N bytes of UTF-8     text key
// value: one type byte and its payload (see box_value.h for the types).
//
// Invariant: L == 8 + key size + value size, and a valid entry has L >= 8.
// Neither operation touches a file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "storage/box_value.h"

namespace quillmar {

namespace boxformat {
inline constexpr std::uint32_t kLengthSize = 4;
inline constexpr std::uint32_t kChecksumSize = 4;
inline constexpr std::uint32_t kMinEntryLength = kLengthSize + kChecksumSize;
inline constexpr std::uint8_t kIntKey = 0;
inline constexpr std::uint8_t kTextKey = 1;
inline constexpr std::size_t kMaxTextKeyBytes = 255;
// Lists and maps nest at most this deep; it bounds the reader's recursion on hostile files.
inline constexpr std::size_t kMaxValueNesting = 256;
}  // namespace boxformat

// One entry in memory. A put carries `value`; a deletion has `deleted` set and its value is
// ignored. `offset` is -1 until the entry is written or read.
struct BoxEntry {
    BoxKey key;
    BoxValue value;
    bool deleted = false;
    std::int64_t offset = -1;
    std::uint32_t length = 0;

    static BoxEntry put(BoxKey key, BoxValue value) { return {std::move(key), std::move(value)}; }
    static BoxEntry deletion(BoxKey key) { return {std::move(key), {}, true}; }
};

// CRC-32 (zlib / PNG / ISO-HDLC form); "123456789" gives 0xCBF43926.
std::uint32_t boxCrc32(std::span<const std::uint8_t> bytes);

struct DecodedEntries {
    std::vector<BoxEntry> entries;
    // Offset of the first invalid entry, or -1 when every byte belongs to a valid entry.
    std::int64_t invalidOffset = -1;
};

// Entries are encoded into a BoxBuffer (storage/box_buffer.h), which only the store itself and its
// tests need to see.
class BoxBuffer;

class BoxEntryCodec {
public:
    // Appends one entry to `buffer` and returns its length L. A key or value the format cannot
    // hold is refused with an error, and then the buffer is left as it was.
    static Result<std::uint32_t> encodeEntry(BoxBuffer& buffer, const BoxEntry& entry);

    // Parses a whole data file. An invalid entry (short, truncated or failing its checksum)
    // ends decoding without error; a valid entry that cannot be decoded fails the whole call.
    static Result<DecodedEntries> decodeEntries(std::span<const std::uint8_t> bytes);
};

}  // namespace quillmar
