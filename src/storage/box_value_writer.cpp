/*
 * Serialises keys and typed values into a BoxBuffer in the layout the reader decodes. writeValue
 * appends the type byte and then dispatches through std::visit to PayloadWriter, whose overloads
 * call back into writeValue for the items of mixed lists and maps. Numbers are little-endian,
 * counts are 32 bits, and integers are stored as doubles. Each method returns the first error it
 * meets. Bytes appended before that error stay in the buffer.
 */
#include "storage/box_value_writer.h"

#include <bit>
#include <limits>

#include "storage/box_entry_codec.h"
#include "storage/utf8.h"

namespace quillmar {
namespace {

// Both limits come from one-byte length fields.
constexpr std::uint8_t kReferencesBoxNameMax = 255;
constexpr std::size_t kBigIntTextMax = 255;

// One overload per value type; each writes the payload that follows the type byte.
struct PayloadWriter {
    // Refers back to the writer, so nested values share its buffer and depth counter.
    BoxValueWriter& out;

    Status operator()(std::monostate) const { return Ok{}; }
    Status operator()(std::int64_t value) const {
        // Stored as a double, as type 1 uses. Example: 3 becomes the bit pattern of 3.0.
        out.writeF64(static_cast<double>(value));
        return Ok{};
    }
    Status operator()(double value) const {
        out.writeF64(value);
        return Ok{};
    }
    Status operator()(bool value) const {
        out.writeU8(value ? 1 : 0);
        return Ok{};
    }
    Status operator()(const std::string& text) const { return out.writeText(text); }
    Status operator()(const std::vector<std::uint8_t>& bytes) const {
        // The count field doubles as the byte length, the same field the reader passes to take.
        if (auto status = out.writeCount(bytes.size()); !status)
            return status;
        out.writeRaw(bytes.data(), bytes.size());
        return Ok{};
    }
    Status operator()(const std::vector<std::int64_t>& list) const {
        if (auto status = out.writeCount(list.size()); !status)
            return status;
        for (std::int64_t item : list)
            out.writeF64(static_cast<double>(item));
        return Ok{};
    }
    Status operator()(const std::vector<double>& list) const {
        if (auto status = out.writeCount(list.size()); !status)
            return status;
        for (double item : list)
            out.writeF64(item);
        return Ok{};
    }
    Status operator()(const std::vector<bool>& list) const {
        if (auto status = out.writeCount(list.size()); !status)
            return status;
        for (bool item : list)
            out.writeU8(item ? 1 : 0);
        return Ok{};
    }
    Status operator()(const std::vector<std::string>& list) const {
        if (auto status = out.writeCount(list.size()); !status)
            return status;
        for (const auto& item : list) {
            // Stops at the first item that is not valid UTF-8, and earlier items remain in the
            // buffer.
            if (auto status = out.writeText(item); !status)
                return status;
        }
        return Ok{};
    }
    Status operator()(const BoxMixedList& list) const {
        if (auto status = out.writeCount(list.items.size()); !status)
            return status;
        for (const auto& item : list.items) {
            // writeValue writes each item's own type byte and counts its depth.
            if (auto status = out.writeValue(item); !status)
                return status;
        }
        return Ok{};
    }
    Status operator()(const BoxMap& map) const {
        if (auto status = out.writeCount(map.pairs.size()); !status)
            return status;
        for (const auto& [key, value] : map.pairs) {
            if (auto status = out.writeValue(key); !status)
                return status;
            if (auto status = out.writeValue(value); !status)
                return status;
        }
        return Ok{};
    }
    Status operator()(const BoxReferences& refs) const {
        // Checked before anything is appended, so a name that is too long adds no bytes.
        if (refs.boxName.size() > kReferencesBoxNameMax) {
            return makeError("Box name of a reference list longer than 255 bytes.");
        }
        // The count comes before the name, the order readReferences expects.
        if (auto status = out.writeCount(refs.keys.size()); !status)
            return status;
        out.writeU8(static_cast<std::uint8_t>(refs.boxName.size()));
        out.writeRaw(refs.boxName.data(), refs.boxName.size());
        for (const auto& key : refs.keys) {
            if (auto status = out.writeKey(key); !status)
                return status;
        }
        return Ok{};
    }
    Status operator()(const BoxLocalDate& date) const {
        out.writeF64(date.millisSinceEpoch);
        return Ok{};
    }
    Status operator()(const BoxBigInt& number) const {
        // Checked before writing, because the reader refuses such text. Example: "-12" passes,
        // while "1e3" and "" do not.
        if (number.decimal.size() > kBigIntTextMax || !number.isDecimalInteger()) {
            return makeError("Big integer is not a decimal text of at most 255 bytes.");
        }
        out.writeU8(static_cast<std::uint8_t>(number.decimal.size()));
        out.writeRaw(number.decimal.data(), number.decimal.size());
        return Ok{};
    }
    Status operator()(const BoxZonedDate& date) const {
        out.writeF64(date.millisSinceEpoch);
        out.writeU8(date.isUtc ? 1 : 0);
        return Ok{};
    }
};

}  // namespace

void BoxValueWriter::writeU32(std::uint32_t value) {
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    buffer_.append(bytes, sizeof bytes);
}

void BoxValueWriter::writeF64(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::uint8_t bytes[8];
    // Byte i holds bits 8i to 8i+7, the order readF64 reassembles.
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    buffer_.append(bytes, sizeof bytes);
}

Status BoxValueWriter::writeCount(std::size_t count) {
    // Example: on a 64-bit build a list of 2^32 items is refused.
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        return makeError("Too many items for a 32-bit count.");
    }
    writeU32(static_cast<std::uint32_t>(count));
    return Ok{};
}

Status BoxValueWriter::writeText(const std::string& text) {
    if (!isValidUtf8(text)) {
        return makeError("Text is not valid UTF-8.");
    }
    if (auto status = writeCount(text.size()); !status)
        return status;
    writeRaw(text.data(), text.size());
    return Ok{};
}

Status BoxValueWriter::writeKey(const BoxKey& key) {
    // An integer key is its kind byte followed by four bytes.
    if (const auto* number = std::get_if<std::uint32_t>(&key)) {
        writeU8(boxformat::kIntKey);
        writeU32(*number);
        return Ok{};
    }
    const auto* text = std::get_if<std::string>(&key);
    // Reached only when the variant holds neither alternative, after a throwing assignment.
    if (text == nullptr) {
        return makeError("Missing key.");
    }
    // The length goes into a single byte below, so a longer text could not be described.
    if (text->size() > boxformat::kMaxTextKeyBytes) {
        return makeError("Text key longer than 255 UTF-8 bytes.");
    }
    if (!isValidUtf8(*text)) {
        return makeError("Text key is not valid UTF-8.");
    }
    writeU8(boxformat::kTextKey);
    writeU8(static_cast<std::uint8_t>(text->size()));
    writeRaw(text->data(), text->size());
    return Ok{};
}

Status BoxValueWriter::writeValue(const BoxValue& value) {
    // A variant emptied by a throwing assignment has no alternative and so no type byte to write.
    if (value.data.valueless_by_exception()) {
        return makeError("Value holds nothing.");
    }
    // The reader refuses deeper nesting, so writing it would make the box unopenable.
    if (depth_ >= boxformat::kMaxValueNesting) {
        return makeError("Value nested too deeply.");
    }
    ++depth_;
    // typeId maps the alternative to its file byte. Example: a BoxZonedDate writes 18.
    writeU8(value.typeId());
    Status status = std::visit(PayloadWriter{*this}, value.data);
    // Restored on error too, so the depth stays balanced after a failed payload.
    --depth_;
    return status;
}

}  // namespace quillmar
