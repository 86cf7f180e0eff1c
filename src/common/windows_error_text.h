#pragma once
// The system's own text for a Win32 error code, as UTF-8: the box store's and the Windows cores'
// messages. Windows only (it needs windows.h); header-only, as the two share no library.

#include <windows.h>

#include <string>
#include <string_view>

namespace quillmar {

// UTF-8 of a wide text.
inline std::string utf8OfWide(std::wstring_view text) {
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

// Read through FormatMessageW in the user's language: the ANSI form would hand the text over in
// the ANSI code page (1254 on a Turkish system), so ş, ğ and ı would not survive. Without the
// full stop and line break Windows ends it with, as a message goes on after it.
inline std::string windowsErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring_view message(text, text != nullptr ? length : 0);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.remove_suffix(1);
    }
    std::string utf8 =
        message.empty() ? "Windows error " + std::to_string(code) : utf8OfWide(message);
    ::LocalFree(text);
    return utf8;
}

}  // namespace quillmar
