#include "platform/windows/win_error.h"

#include <windows.h>

namespace quillmar::windows {

std::string systemMessage(unsigned long code) {
    // The wide form: the ANSI one would hand over the text in the ANSI code page (1254 on a
    // Turkish system), whose letters are no UTF-8.
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring_view message(text, text != nullptr ? length : 0);
    // Without the closing full stop and line break, as the text goes on after it.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.remove_suffix(1);
    }
    std::string utf8 = message.empty() ? "Windows error " + std::to_string(code) : utf8Of(message);
    ::LocalFree(text);
    return utf8;
}

Error win32Error(std::string_view action, unsigned long code) {
    return makeError(std::string(action) + ": " + systemMessage(code));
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
