/*
 * Gives each stored value its type byte in the data file, taken from the index of its variant
 * alternative, and checks that a big integer's text is decimal.
 */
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
    // The last three alternatives move up by three. Example: index 14, the big integer, gives 16 +
    // (14 - 13) = 17.
    return static_cast<std::uint8_t>(kFirstDateType + (index - kFirstDateIndex));
}

bool BoxBigInt::isDecimalInteger() const {
    const std::size_t start =
        (!decimal.empty() && (decimal[0] == '-' || decimal[0] == '+')) ? 1 : 0;
    // Empty text, or a lone sign such as "-", has no digit and is refused.
    if (start == decimal.size()) {
        return false;
    }
    for (std::size_t i = start; i < decimal.size(); ++i) {
        if (decimal[i] < '0' || decimal[i] > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace quillmar
