#pragma once
// Reads keys and typed values from the inside of one valid entry (between its length field and
// its checksum). Internal to the codec. Errors are sticky: after the first one every read
// yields a default value and the first message is kept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/box_value.h"

namespace quillmar {

class BoxValueReader {
public:
    explicit BoxValueReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    BoxKey readKey();
    BoxValue readValue();

    bool atEnd() const { return position_ == bytes_.size(); }
    bool failed() const { return error_.has_value(); }
    const std::string& error() const { return *error_; }

private:
    std::uint8_t readU8();
    std::uint32_t readU32();
    double readF64();
    std::int64_t readIntegerF64();
    // A count of items that each take at least `minItemSize` bytes; refused when they cannot fit.
    std::uint32_t readCount(std::size_t minItemSize);
    std::span<const std::uint8_t> take(std::size_t count);
    std::string readUtf8(std::size_t count);
    std::string readText() { return readUtf8(readU32()); }
    void fail(std::string message);

    // The payload after the type byte; lists, maps, references and big integers have their own.
    BoxValue readPayload(std::uint8_t typeId);
    template <class T, class ReadItem>
    std::vector<T> readList(std::size_t minItemSize, ReadItem readItem);
    BoxMap readMap();
    BoxReferences readReferences();
    BoxBigInt readBigInt();

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    std::size_t depth_ = 0;
    std::optional<std::string> error_;
};

}  // namespace quillmar
