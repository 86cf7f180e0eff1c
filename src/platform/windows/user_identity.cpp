#include "platform/windows/user_identity.h"

// sddl.h needs the types of windows.h before it.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <memory>
#include <vector>

#include "platform/windows/win_error.h"

namespace quillmar::windows {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The TOKEN_USER of `process`, empty when it cannot be read.
std::vector<BYTE> tokenUser(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return {};
    }
    const UniqueHandle closeToken(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER)) {
        return {};
    }
    std::vector<BYTE> user(size);
    if (!::GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
        return {};
    }
    return user;
}

PSID sidOf(std::vector<BYTE>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

bool runsAsCurrentUser(ULONG processId) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        return false;
    }
    const UniqueHandle closeProcess(process);
    std::vector<BYTE> theirs = tokenUser(process);
    std::vector<BYTE> ours = tokenUser(::GetCurrentProcess());
    return !theirs.empty() && !ours.empty() && ::EqualSid(sidOf(theirs), sidOf(ours));
}

}  // namespace

Result<std::wstring> currentUserSid() {
    std::vector<BYTE> user = tokenUser(::GetCurrentProcess());
    if (user.empty()) {
        return win32Error("reading this process's user", ::GetLastError());
    }
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sidOf(user), &text)) {
        return win32Error("writing this process's user as text", ::GetLastError());
    }
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

bool pipePeerIsCurrentUser(std::uintptr_t pipe, PipeEnd end) {
    const auto handle = reinterpret_cast<HANDLE>(pipe);
    ULONG processId = 0;
    const BOOL known = end == PipeEnd::Server ? ::GetNamedPipeClientProcessId(handle, &processId)
                                              : ::GetNamedPipeServerProcessId(handle, &processId);
    return known && runsAsCurrentUser(processId);
}

}  // namespace quillmar::windows
