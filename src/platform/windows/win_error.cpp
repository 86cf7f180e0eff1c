#include "platform/windows/win_error.h"

#include <windows.h>

#include <system_error>

namespace quillmar::windows {

Error win32Error(std::string_view action, unsigned long code) {
    return makeError(std::string(action) + ": " +
                     std::system_category().message(static_cast<int>(code)));
}

std::string utf8Of(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int wideLength = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, utf8.data(), length, nullptr,
                          nullptr);
    return utf8;
}

}  // namespace quillmar::windows
