#pragma once
// Decoding of an application/x-www-form-urlencoded body, keeping the order of the fields.

#include <string>
#include <utility>
#include <vector>

namespace quillmar::testinstallation {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// "+" becomes a space and %XX its byte; a "%" not followed by two hex digits stays as it is.
FormPairs parseFormBody(const std::string& body);

// The first value of key, or nothing.
const std::string* formValue(const FormPairs& pairs, const std::string& key);

}  // namespace quillmar::testinstallation
