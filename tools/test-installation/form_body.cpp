#include "form_body.h"

#include <cctype>

namespace quillmar::testinstallation {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

std::string decodeComponent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                   hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

FormPairs parseFormBody(const std::string& body) {
    FormPairs pairs;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) {
            end = body.size();
        }
        const std::string part = body.substr(start, end - start);
        if (!part.empty()) {
            const std::size_t equals = part.find('=');
            pairs.emplace_back(decodeComponent(part.substr(0, equals)),
                               equals == std::string::npos
                                   ? std::string()
                                   : decodeComponent(part.substr(equals + 1)));
        }
        start = end + 1;
    }
    return pairs;
}

const std::string* formValue(const FormPairs& pairs, const std::string& key) {
    for (const auto& [name, value] : pairs) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace quillmar::testinstallation
