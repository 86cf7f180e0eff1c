/*
 * Test helpers that assemble data-file bytes. ByteBuilder appends little-endian fields and texts
 * in the entry layout, and frame wraps a key-and-value body with its length field and checksum.
 * encoded runs the real encoder for comparison, and concat joins entries into one file image.
 */
#pragma once
// Builds data-file bytes by hand for the storage tests.

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

#include "storage/box_buffer.h"
#include "storage/box_entry_codec.h"
#include "support/temp_dir.h"

namespace quillmar::testing {

using Bytes = std::vector<std::uint8_t>;

class ByteBuilder {
public:
    ByteBuilder& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    ByteBuilder& u8s(std::initializer_list<std::uint8_t> vs) {
        bytes.insert(bytes.end(), vs);
        return *this;
    }
    // Least significant byte first, so 22 is written as 16 00 00 00 in hex.
    ByteBuilder& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    ByteBuilder& f64(double v) {
        // The IEEE-754 bits of the double, written little-endian like u32.
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    ByteBuilder& raw(std::string_view text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // Count followed by the bytes.
    ByteBuilder& text(std::string_view t) {
        return u32(static_cast<std::uint32_t>(t.size())).raw(t);
    }
    ByteBuilder& textKey(std::string_view k) {
        // Kind byte 1 and then a one-byte length; the cast keeps only the low 8 bits of a longer
        // key's size.
        return u8(1).u8(static_cast<std::uint8_t>(k.size())).raw(k);
    }
    ByteBuilder& append(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }

    Bytes bytes;
};

// A whole entry around `body` (key and value bytes): length field, body, CRC-32.
inline Bytes frame(const Bytes& body) {
    ByteBuilder entry;
    // The length counts itself and the trailing CRC as well as the body, so a 14-byte body gives
    // 22.
    entry.u32(static_cast<std::uint32_t>(body.size() + 8)).append(body);
    // The CRC covers the length field and the body, and is computed before it is appended.
    return entry.u32(boxCrc32(entry.bytes)).bytes;
}

inline Bytes encoded(const BoxEntry& entry) {
    BoxBuffer buffer;
    auto length = BoxEntryCodec::encodeEntry(buffer, entry);
    // A refused entry yields empty bytes, which compare unequal to any real entry.
    if (!length)
        return {};
    return Bytes(buffer.bytes().begin(), buffer.bytes().end());
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace quillmar::testing
