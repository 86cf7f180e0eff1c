#pragma once
// Who runs a process, as Windows names users (the SID of the process token's user), and who is
// at the other end of a named pipe. Plain Win32, no Qt: built and tested with mingw-w64 under
// Wine. The single-instance pipe of the client carries the SID in its name, and both of its ends
// check that the other runs as the same user.

#include <cstdint>
#include <string>

#include "common/result.h"

namespace quillmar::windows {

// The SID of this process's user as text ("S-1-5-21-…").
Result<std::wstring> currentUserSid();

enum class PipeEnd { Server, Client };

// Whether the process at the other end of the connected named pipe `pipe` (a HANDLE as an
// integer) runs as this process's user; `end` is the end this process holds. False when Windows
// cannot tell, for example for a process of another user that this one may not inspect.
bool pipePeerIsCurrentUser(std::uintptr_t pipe, PipeEnd end);

}  // namespace quillmar::windows
