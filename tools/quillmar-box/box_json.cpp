/*
 * Turns decoded box entries into JSON text, appending to a string the caller owns. entriesToJson
 * writes each entry's offset, length and key, and writes its value through appendValueJson.
 * appendValueJson visits the value's variant with ValueJson, whose list, map and reference
 * branches call back into appendValueJson or appendKeyJson, so nesting recurses. Every number and
 * string ends in appendJsonNumber or appendJsonString.
 */
#include "box_json.h"

#include <charconv>
#include <cmath>

namespace quillmar {
namespace {

template <class Items, class AppendItem>
void appendArray(std::string& out, const Items& items, AppendItem appendItem) {
    out += '[';
    // Puts a comma before every item but the first, so an empty range gives "[]".
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            out += ',';
        first = false;
        appendItem(item);
    }
    out += ']';
}

// Box names of references hold one byte per character.
std::string latin1ToUtf8(std::string_view latin1) {
    std::string utf8;
    for (char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Two-byte UTF-8 for 0x80–0xFF: 0xE9 gives 0xC3 (0xC0|3) and 0xA9 (0x80|0x29).
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

// Accepts an optional minus and digits with no leading zero, so "-12" and "0" pass while "007",
// "-", "" and "1.5" fail.
bool isJsonInteger(std::string_view text) {
    if (!text.empty() && text[0] == '-')
        text.remove_prefix(1);
    if (text.empty() || (text[0] == '0' && text.size() > 1))
        return false;
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// JSON object keys must be strings, so a non-text key such as the integer 5 is written as the
// string "5".
void appendMapKey(std::string& out, const BoxValue& key) {
    if (const std::string* text = key.text()) {
        appendJsonString(out, *text);
        return;
    }
    std::string keyJson;
    appendValueJson(keyJson, key);
    appendJsonString(out, keyJson);
}

struct ValueJson {
    std::string& out;

    void operator()(std::monostate) const { out += "null"; }
    void operator()(std::int64_t value) const { appendJsonNumber(out, value); }
    void operator()(double value) const { appendJsonNumber(out, value); }
    void operator()(bool value) const { out += value ? "true" : "false"; }
    void operator()(const std::string& text) const { appendJsonString(out, text); }
    void operator()(const std::vector<std::uint8_t>& bytes) const {
        appendArray(out, bytes, [&](std::uint8_t b) { appendJsonNumber(out, std::int64_t{b}); });
    }
    void operator()(const std::vector<std::int64_t>& list) const {
        appendArray(out, list, [&](std::int64_t v) { appendJsonNumber(out, v); });
    }
    void operator()(const std::vector<double>& list) const {
        appendArray(out, list, [&](double v) { appendJsonNumber(out, v); });
    }
    void operator()(const std::vector<bool>& list) const {
        appendArray(out, list, [&](bool v) { out += v ? "true" : "false"; });
    }
    void operator()(const std::vector<std::string>& list) const {
        appendArray(out, list, [&](const std::string& v) { appendJsonString(out, v); });
    }
    void operator()(const BoxMixedList& list) const {
        appendArray(out, list.items, [&](const BoxValue& v) { appendValueJson(out, v); });
    }
    void operator()(const BoxMap& map) const {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : map.pairs) {
            if (!first)
                out += ',';
            first = false;
            appendMapKey(out, key);
            out += ':';
            appendValueJson(out, value);
        }
        out += '}';
    }
    void operator()(const BoxReferences& refs) const {
        out += "{\"box\":";
        appendJsonString(out, latin1ToUtf8(refs.boxName));
        out += ",\"keys\":";
        appendArray(out, refs.keys, [&](const BoxKey& k) { appendKeyJson(out, k); });
        out += '}';
    }
    void operator()(const BoxLocalDate& date) const {
        appendJsonNumber(out, date.millisSinceEpoch);
    }
    void operator()(const BoxBigInt& number) const {
        // Plain integers are written bare and anything else is quoted, so the output stays valid
        // JSON.
        if (isJsonInteger(number.decimal)) {
            out += number.decimal;
        } else {
            appendJsonString(out, number.decimal);
        }
    }
    void operator()(const BoxZonedDate& date) const {
        appendJsonNumber(out, date.millisSinceEpoch);
    }
};

void appendEntryJson(std::string& out, const BoxEntry& entry) {
    out += "{\"offset\":";
    appendJsonNumber(out, entry.offset);
    out += ",\"length\":";
    appendJsonNumber(out, std::int64_t{entry.length});
    out += ",\"key\":";
    appendKeyJson(out, entry.key);
    out += entry.deleted ? ",\"deleted\":true" : ",\"deleted\":false";
    // Deleted entries keep offset, length and key but report null for type and value.
    if (entry.deleted) {
        out += ",\"type\":null,\"value\":null}";
        return;
    }
    out += ",\"type\":";
    appendJsonNumber(out, std::int64_t{entry.value.typeId()});
    out += ",\"value\":";
    appendValueJson(out, entry.value);
    out += '}';
}

}  // namespace

void appendJsonString(std::string& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void appendJsonNumber(std::string& out, double value) {
    // JSON has no NaN or infinity literals, so these are written as quoted strings.
    if (std::isnan(value)) {
        out += "\"NaN\"";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        return;
    }
    // Whole numbers (dates, integers stored as doubles) print without an exponent.
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    // Whole values up to 2^53 in magnitude convert exactly to int64, giving "3" instead of "3e0".
    // Larger whole values fall through to to_chars.
    if (std::trunc(value) == value && std::fabs(value) <= kExactIntegers) {
        appendJsonNumber(out, static_cast<std::int64_t>(value));
        return;
    }
    char text[32];
    // to_chars without a format gives the shortest text that reads back as the same double, which
    // fits in 32 characters.
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void appendJsonNumber(std::string& out, std::int64_t value) {
    // 24 bytes hold the longest int64, which is 20 characters with its sign.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void appendKeyJson(std::string& out, const BoxKey& key) {
    if (const auto* number = std::get_if<std::uint32_t>(&key)) {
        appendJsonNumber(out, std::int64_t{*number});
    } else {
        appendJsonString(out, std::get<std::string>(key));
    }
}

void appendValueJson(std::string& out, const BoxValue& value) {
    std::visit(ValueJson{out}, value.data);
}

std::string entriesToJson(const DecodedEntries& decoded) {
    std::string out = "{\"entries\":";
    appendArray(out, decoded.entries, [&](const BoxEntry& e) { appendEntryJson(out, e); });
    out += ",\"invalidOffset\":";
    appendJsonNumber(out, decoded.invalidOffset);
    out += '}';
    return out;
}

}  // namespace quillmar
