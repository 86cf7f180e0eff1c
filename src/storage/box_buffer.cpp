#include "storage/box_buffer.h"

#include <bit>
#include <cstring>

namespace quillmar {

void BoxBuffer::reserveFor(std::size_t count) {
    if (storage_.size() - size_ >= count) {
        return;
    }
    const std::size_t needed = size_ + count;
    std::vector<std::uint8_t> grown(std::bit_ceil(2 * needed));
    std::memcpy(grown.data(), storage_.data(), size_);
    storage_ = std::move(grown);
}

void BoxBuffer::append(const void* bytes, std::size_t count) {
    if (count == 0)
        return;
    reserveFor(count);
    std::memcpy(storage_.data() + size_, bytes, count);
    size_ += count;
}

void BoxBuffer::overwrite(std::size_t position, const void* bytes, std::size_t count) {
    std::memcpy(storage_.data() + position, bytes, count);
}

void BoxBuffer::truncate(std::size_t size) {
    if (size < size_)
        size_ = size;
}

}  // namespace quillmar
