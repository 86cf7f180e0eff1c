#pragma once
// The keys and values a box stores. A value mirrors the typed values of the data file: every
// value type the reader accepts has one alternative here, so a file written by any writer of
// the format can be loaded and written back without loss.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quillmar {

// Integer key (0 to 4294967295) or text key (at most 255 UTF-8 bytes). The integer 1 and the
// text "1" are different keys.
using BoxKey = std::variant<std::uint32_t, std::string>;

struct BoxValue;

// Mixed list (type 10): each item carries its own type.
struct BoxMixedList {
    std::vector<BoxValue> items;
    bool operator==(const BoxMixedList&) const;
};

// Map (type 11): pairs of typed values in file order; keys may be of any type.
struct BoxMap {
    std::vector<std::pair<BoxValue, BoxValue>> pairs;
    bool operator==(const BoxMap&) const;
};

// List of references to entries of a box (type 12). The box name holds one byte per
// character (Latin-1), as the file stores it.
struct BoxReferences {
    std::string boxName;
    std::vector<BoxKey> keys;
    bool operator==(const BoxReferences&) const = default;
};

// Date and time without zone flag (type 16): milliseconds since 1970-01-01T00:00:00 UTC.
struct BoxLocalDate {
    double millisSinceEpoch = 0;
    bool operator==(const BoxLocalDate&) const = default;
};

// Date and time with zone flag (type 18).
struct BoxZonedDate {
    double millisSinceEpoch = 0;
    bool isUtc = false;
    bool operator==(const BoxZonedDate&) const = default;
};

// Arbitrarily large integer (type 17): its decimal text, an optional sign and digits.
struct BoxBigInt {
    std::string decimal;
    // True when `decimal` is an optional sign followed by at least one ASCII digit.
    bool isDecimalInteger() const;
    bool operator==(const BoxBigInt&) const = default;
};

struct BoxValue {
    // The alternatives are in the order of their type bytes 0 to 12, then 16, 17, 18.
    using Data = std::variant<std::monostate,             // 0 null
                              std::int64_t,               // 1 integer
                              double,                     // 2 floating-point number
                              bool,                       // 3 boolean
                              std::string,                // 4 text (UTF-8)
                              std::vector<std::uint8_t>,  // 5 byte list
                              std::vector<std::int64_t>,  // 6 integer list
                              std::vector<double>,        // 7 floating-point list
                              std::vector<bool>,          // 8 boolean list
                              std::vector<std::string>,   // 9 text list
                              BoxMixedList,               // 10
                              BoxMap,                     // 11
                              BoxReferences,              // 12
                              BoxLocalDate,               // 16
                              BoxBigInt,                  // 17
                              BoxZonedDate>;              // 18

    Data data;

    BoxValue() = default;
    template <class T>
    requires std::is_constructible_v<Data, T&&> &&
        (!std::is_same_v<std::remove_cvref_t<T>, BoxValue>)BoxValue(T&& value)
        : data(std::forward<T>(value)) {}                    // NOLINT: implicit by design
    BoxValue(const char* text) : data(std::string(text)) {}  // NOLINT: implicit by design

    // The value's type byte in the data file.
    std::uint8_t typeId() const;

    bool isNull() const { return std::holds_alternative<std::monostate>(data); }
    // The text when the value is a text, else nullptr.
    const std::string* text() const { return std::get_if<std::string>(&data); }

    bool operator==(const BoxValue& other) const { return data == other.data; }
};

inline bool BoxMixedList::operator==(const BoxMixedList& other) const {
    return items == other.items;
}
inline bool BoxMap::operator==(const BoxMap& other) const {
    return pairs == other.pairs;
}

}  // namespace quillmar
