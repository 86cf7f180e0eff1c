#pragma once
// A small JSON writer for the box tool: appends JSON text to a string.

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/box_entry_codec.h"

namespace quillmar {

// Escapes quotes, backslashes and control characters; other UTF-8 passes through.
void appendJsonString(std::string& out, std::string_view utf8);
// Shortest text that reads back as the same double; NaN and infinities become strings.
void appendJsonNumber(std::string& out, double value);
void appendJsonNumber(std::string& out, std::int64_t value);
// Integer keys as numbers, text keys as strings.
void appendKeyJson(std::string& out, const BoxKey& key);
// Texts, numbers, booleans, null, lists and maps as JSON; byte lists as arrays of numbers;
// dates as milliseconds; big integers as numbers; references as {"box":..,"keys":[..]}.
// Map keys that are not texts are written as the JSON text of the key.
void appendValueJson(std::string& out, const BoxValue& value);
// The dump object: {"entries":[...],"invalidOffset":N}.
std::string entriesToJson(const DecodedEntries& decoded);

}  // namespace quillmar
