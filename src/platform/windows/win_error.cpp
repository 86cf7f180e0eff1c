#include "platform/windows/win_error.h"

#include "common/windows_error_text.h"

namespace quillmar::windows {

std::string systemMessage(unsigned long code) {
    return windowsErrorText(code);
}

Error win32Error(std::string_view action, unsigned long code) {
    return makeError(std::string(action) + ": " + systemMessage(code));
}

std::string utf8Of(std::wstring_view text) {
    return utf8OfWide(text);
}

}  // namespace quillmar::windows
