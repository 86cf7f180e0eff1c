#pragma once
// Writes keys and typed values into a BoxBuffer. Internal to the codec.

#include <cstddef>
#include <cstdint>

#include "common/result.h"
#include "storage/box_buffer.h"
#include "storage/box_value.h"

namespace quillmar {

class BoxValueWriter {
public:
    explicit BoxValueWriter(BoxBuffer& buffer) : buffer_(buffer) {}

    Status writeKey(const BoxKey& key);
    Status writeValue(const BoxValue& value);

    void writeU8(std::uint8_t value) { buffer_.appendByte(value); }
    void writeU32(std::uint32_t value);
    void writeF64(double value);
    // A count field; refused when it does not fit 32 bits.
    Status writeCount(std::size_t count);
    // Count and UTF-8 bytes; refused when the text is not valid UTF-8.
    Status writeText(const std::string& text);
    void writeRaw(const void* bytes, std::size_t count) { buffer_.append(bytes, count); }

private:
    BoxBuffer& buffer_;
    std::size_t depth_ = 0;
};

}  // namespace quillmar
