// The user's SID that the single-instance pipe's name carries, and the check of who is at the
// other end of a named pipe, on real pipes. (Wine runs every process as one user, so a peer of
// another user cannot be shown here; a peer that cannot be asked stands in for it.)

#include "platform/windows/user_identity.h"

#include "platform/windows/window_activation.h"

// sddl.h needs the types of windows.h before it.
// clang-format off
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <cstdint>
#include <string>

namespace quillmar {
namespace {

using windows::PipeEnd;
using windows::pipePeerIsCurrentUser;

TEST(CurrentUserSid, isAValidSidTextThatNamesThePipeAlike) {
    const Result<std::wstring> sid = windows::currentUserSid();
    ASSERT_TRUE(sid.ok()) << sid.message();
    EXPECT_EQ(sid->rfind(L"S-1-", 0), 0U);
    EXPECT_EQ(sid->find_first_not_of(L"S-0123456789"), std::wstring::npos)
        << "only characters a pipe name may hold";
    PSID parsed = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(sid->c_str(), &parsed));
    EXPECT_TRUE(::IsValidSid(parsed));
    ::LocalFree(parsed);
    const Result<std::wstring> again = windows::currentUserSid();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *sid);
}

std::uintptr_t asNumber(HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

TEST(PipePeer, isThisUserAtBothEndsOfAConnectedPipeAndUnknownOtherwise) {
    const std::wstring name =
        L"\\\\.\\pipe\\quillmar-peer-test-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096,
                                       4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << ::GetLastError();
    HANDLE client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << ::GetLastError();
    EXPECT_TRUE(::ConnectNamedPipe(server, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED);

    EXPECT_TRUE(pipePeerIsCurrentUser(asNumber(server), PipeEnd::Server));
    EXPECT_TRUE(pipePeerIsCurrentUser(asNumber(client), PipeEnd::Client));
    // The copy that forwards a link lets the pipe's server (here this process) take the
    // foreground. Wine keeps no foreground rules, so only the process it names shows here.
    EXPECT_EQ(windows::allowPipeServerForeground(asNumber(client)), ::GetCurrentProcessId());

    // No pipe, or no handle at all: Windows names no process, so no peer is taken as this user's.
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t file[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, folder);
    ::GetTempFileNameW(folder, L"qmp", 0, file);
    HANDLE plainFile = ::CreateFileW(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(plainFile, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(pipePeerIsCurrentUser(asNumber(plainFile), PipeEnd::Client));
    EXPECT_FALSE(pipePeerIsCurrentUser(asNumber(INVALID_HANDLE_VALUE), PipeEnd::Server));
    EXPECT_EQ(windows::allowPipeServerForeground(asNumber(plainFile)), 0U);
    EXPECT_EQ(windows::allowPipeServerForeground(asNumber(INVALID_HANDLE_VALUE)), 0U);
    ::CloseHandle(plainFile);

    ::CloseHandle(client);
    ::CloseHandle(server);
}

}  // namespace
}  // namespace quillmar
