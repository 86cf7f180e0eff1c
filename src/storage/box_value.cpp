#include "storage/box_value.h"

namespace quillmar {

std::uint8_t BoxValue::typeId() const {
    // The variant alternatives follow the type bytes 0 to 12; the three after them are 16 to 18.
    constexpr std::size_t kFirstDateIndex = 13;
    constexpr std::uint8_t kFirstDateType = 16;
    const std::size_t index = data.index();
    if (index < kFirstDateIndex) {
        return static_cast<std::uint8_t>(index);
    }
    return static_cast<std::uint8_t>(kFirstDateType + (index - kFirstDateIndex));
}

}  // namespace quillmar
