#pragma once
// The byte buffer the codec encodes entries into. Internal to the store: the codec, the writer
// and the box's append use it; callers of the store never see it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillmar {

// A growable byte buffer. It starts with room for 4096 bytes; when a write needs more room
// than is left, the storage is replaced by one of the smallest power of two that is at least
// twice the bytes needed, and the written bytes are copied over.
class BoxBuffer {
public:
    static constexpr std::size_t kInitialCapacity = 4096;

    BoxBuffer() : storage_(kInitialCapacity) {}

    void append(const void* bytes, std::size_t count);
    void appendByte(std::uint8_t byte) { append(&byte, 1); }
    // Overwrites bytes already written.
    void overwrite(std::size_t position, const void* bytes, std::size_t count);
    // Drops everything written after `size`.
    void truncate(std::size_t size);
    void clear() { size_ = 0; }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return storage_.size(); }
    const std::uint8_t* data() const { return storage_.data(); }
    std::span<const std::uint8_t> bytes() const { return {storage_.data(), size_}; }

private:
    void reserveFor(std::size_t count);

    std::vector<std::uint8_t> storage_;
    std::size_t size_ = 0;
};

}  // namespace quillmar
