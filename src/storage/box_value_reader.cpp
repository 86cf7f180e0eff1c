/*
 * Decodes keys and typed values by moving a position forward through a byte span. Every byte goes
 * through take, which checks how many bytes remain and, on a shortage, records the sticky error
 * and yields an empty span, so any later read returns zero or empty. readValue reads a type byte,
 * guards the nesting depth and hands off to readPayload. readPayload recurses through readValue
 * for mixed lists and maps. Counts are checked against the bytes left before a list is built, and
 * all numbers are little-endian.
 */
#include "storage/box_value_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "storage/box_entry_codec.h"
#include "storage/utf8.h"

namespace quillmar {
namespace {

constexpr const char* kNotEnoughBytes = "Not enough bytes available.";

// A count is only a claim until its items have been read: reserving for it at every level of a
// nested list would commit memory for millions of items that a few megabytes cannot hold. Lists
// reserve at most this many up front and grow with what they actually read, so memory stays
// within a fixed multiple of the entry's size.
constexpr std::uint32_t kMaxReservedItems = 1024;

// Example: a claimed count of 1000000 reserves 1024 slots, and the vector grows past that only as
// items are really read.
std::size_t reservation(std::uint32_t count) {
    return std::min(count, kMaxReservedItems);
}

}  // namespace

// Keeps only the first message, so the reported error is the cause rather than a follow-on from
// the defaults returned after it.
void BoxValueReader::fail(std::string message) {
    if (!error_) {
        error_ = std::move(message);
    }
}

std::span<const std::uint8_t> BoxValueReader::take(std::size_t count) {
    // The subtraction cannot wrap, because position_ only advances by counts already checked
    // against the bytes left.
    if (failed() || bytes_.size() - position_ < count) {
        fail(kNotEnoughBytes);
        return {};
    }
    auto result = bytes_.subspan(position_, count);
    position_ += count;
    return result;
}

std::uint8_t BoxValueReader::readU8() {
    const auto bytes = take(1);
    return bytes.empty() ? 0 : bytes[0];
}

std::uint32_t BoxValueReader::readU32() {
    const auto b = take(4);
    if (b.empty())
        return 0;
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

double BoxValueReader::readF64() {
    const auto b = take(8);
    if (b.empty())
        return 0;
    std::uint64_t bits = 0;
    // b[0] ends up as the lowest byte of the bit pattern and b[7] as the highest.
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | b[static_cast<std::size_t>(i)];
    }
    return std::bit_cast<double>(bits);
}

std::int64_t BoxValueReader::readIntegerF64() {
    const double value = readF64();
    if (!std::isfinite(value)) {
        fail("Cannot read integer: not a finite number.");
        return 0;
    }
    // Truncation toward zero, clamped where the double lies outside the 64-bit range.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // Example: 1e19 is at least 2^63 and becomes the int64 maximum. -2^63 itself is representable
    // and reaches the cast.
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    // The cast truncates toward zero, so -3.7 becomes -3.
    return static_cast<std::int64_t>(value);
}

std::uint32_t BoxValueReader::readCount(std::size_t minItemSize) {
    const std::uint32_t count = readU32();
    // The product is taken in 64 bits so it cannot overflow. Example: count 1000 with 8-byte items
    // needs 8000 bytes, so with 7999 left the count is refused and 0 returned.
    if (!failed() && static_cast<std::uint64_t>(count) * minItemSize > bytes_.size() - position_) {
        fail(kNotEnoughBytes);
    }
    return failed() ? 0 : count;
}

std::string BoxValueReader::readUtf8(std::size_t count) {
    const auto bytes = take(count);
    // On a failed take the text is empty, and the UTF-8 check is skipped.
    std::string text(bytes.begin(), bytes.end());
    if (!failed() && !isValidUtf8(text)) {
        fail("Malformed UTF-8 text.");
    }
    return text;
}

BoxKey BoxValueReader::readKey() {
    const std::uint8_t kind = readU8();
    if (failed())
        return {};
    if (kind == boxformat::kIntKey) {
        return readU32();
    }
    if (kind == boxformat::kTextKey) {
        // The one-byte length limits a text key to 255 bytes.
        return readUtf8(readU8());
    }
    fail("Unsupported key type. Frame might be corrupted.");
    return {};
}

BoxValue BoxValueReader::readValue() {
    const std::uint8_t typeId = readU8();
    if (failed())
        return {};
    // The type byte is consumed before the depth check, and the limit bounds the recursion through
    // nested mixed lists and maps.
    if (depth_ >= boxformat::kMaxValueNesting) {
        fail("Value nested too deeply.");
        return {};
    }
    ++depth_;
    BoxValue value = readPayload(typeId);
    // Restored even after a failed payload, so the depth stays paired with the calls of readValue.
    --depth_;
    return value;
}

template <class T, class ReadItem>
std::vector<T> BoxValueReader::readList(std::size_t minItemSize, ReadItem readItem) {
    const std::uint32_t count = readCount(minItemSize);
    std::vector<T> items;
    items.reserve(reservation(count));
    // Stops at the first failure instead of appending the remaining items as defaults.
    for (std::uint32_t i = 0; i < count && !failed(); ++i) {
        items.push_back(readItem());
    }
    return items;
}

BoxMap BoxValueReader::readMap() {
    // A pair is at least two type bytes.
    const std::uint32_t count = readCount(2);
    BoxMap map;
    map.pairs.reserve(reservation(count));
    for (std::uint32_t i = 0; i < count && !failed(); ++i) {
        BoxValue key = readValue();
        BoxValue value = readValue();
        map.pairs.emplace_back(std::move(key), std::move(value));
    }
    return map;
}

BoxReferences BoxValueReader::readReferences() {
    // The smallest key is a kind byte plus the length byte of an empty text.
    constexpr std::size_t kMinKeySize = 2;
    const std::uint32_t count = readCount(kMinKeySize);
    BoxReferences refs;
    // The name's one-byte length follows the count, and the name is copied byte for byte with no
    // UTF-8 check.
    const auto name = take(readU8());
    refs.boxName.assign(name.begin(), name.end());
    refs.keys.reserve(reservation(count));
    for (std::uint32_t i = 0; i < count && !failed(); ++i) {
        refs.keys.push_back(readKey());
    }
    return refs;
}

BoxBigInt BoxValueReader::readBigInt() {
    const auto digits = take(readU8());
    BoxBigInt number{std::string(digits.begin(), digits.end())};
    if (!failed() && !number.isDecimalInteger()) {
        fail("Cannot read big integer: invalid decimal text.");
    }
    return number;
}

BoxValue BoxValueReader::readPayload(std::uint8_t typeId) {
    switch (typeId) {
        case 0:
            return {};
        case 1:
            return readIntegerF64();
        case 2:
            return readF64();
        case 3:
            return readU8() != 0;
        case 4:
            return readText();
        case 5: {
            // No readCount here: take itself refuses a length larger than the bytes left.
            const auto bytes = take(readU32());
            return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }
        case 6:
            // Integer lists hold 8-byte doubles, each truncated and clamped like type 1.
            return readList<std::int64_t>(8, [&] { return readIntegerF64(); });
        case 7:
            return readList<double>(8, [&] { return readF64(); });
        case 8:
            // Any nonzero byte reads as true.
            return readList<bool>(1, [&] { return readU8() != 0; });
        case 9:
            return readList<std::string>(4, [&] { return readText(); });
        case 10:
            // Each item starts with its own type byte, hence a minimum of 1 byte per item.
            return BoxMixedList{readList<BoxValue>(1, [&] { return readValue(); })};
        case 11:
            return readMap();
        case 12:
            return readReferences();
        case 16:
            return BoxLocalDate{readF64()};
        case 17:
            return readBigInt();
        case 18: {
            // The milliseconds come before the zone flag byte.
            const double millis = readF64();
            return BoxZonedDate{millis, readU8() != 0};
        }
        default:
            // Once failed, the null returned is only a placeholder.
            fail("Cannot read, unknown typeId: " + std::to_string(typeId) +
                 ". Did you forget to register an adapter?");
            return {};
    }
}

}  // namespace quillmar
