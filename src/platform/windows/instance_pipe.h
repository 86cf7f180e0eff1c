#pragma once
// The single-instance pipe of the client and how it is held. A pipe name on Windows belongs to
// whoever creates its first instance, and later instances only join it; QLocalServer (Qt 6.4)
// never asks for the first instance, so another user who created the name first (its plain form
// is computable: it carries this user's SID) would receive this user's copies. Here the client
// makes the first instance itself (FILE_FLAG_FIRST_PIPE_INSTANCE, a DACL for this user alone) and
// keeps it busy with a client end of its own, so that copies only ever reach the instances Qt adds
// after it. When another user holds the name, the client moves to a name carrying a random token
// it keeps in its own profile, which other users cannot compute.
//
// Plain Win32, no Qt; the Qt side is windows_instance_endpoint.cpp.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmar::windows {

// What QLocalServer gives CreateNamedPipe for each instance it adds (qlocalserver_win.cpp). The
// access mode, the pipe type, the instance limit and the default time-out must be the same for
// every instance of one pipe, or Qt's instances cannot join the first one.
inline constexpr DWORD kPipeAccess = PIPE_ACCESS_DUPLEX;
inline constexpr DWORD kPipeType = PIPE_TYPE_BYTE;
inline constexpr DWORD kPipeMaxInstances = PIPE_UNLIMITED_INSTANCES;
inline constexpr DWORD kPipeDefaultTimeoutMs = 3000;

// A token: 32 lowercase hexadecimal digits (128 random bits).
bool isPipeToken(std::wstring_view text);

// "<plainName>-<token>".
std::wstring tokenPipeName(std::wstring_view plainName, std::wstring_view token);

// The name without its token, when it ends in one; else the name itself. (The plain name ends in
// the user's SID, whose last part is a decimal number, so it never looks like a token.)
std::wstring plainPipeName(std::wstring_view name);

// Where the token of the pipe `plainName` is kept: %LOCALAPPDATA%\Quillmar, inside the user's
// profile.
Result<std::filesystem::path> pipeTokenFile(std::wstring_view plainName);

// The token stored in `file`; nothing when the file is missing or holds anything else.
std::optional<std::wstring> readPipeToken(const std::filesystem::path& file);

// Stores a fresh random token in `file`, whose folder is made private to the user when missing,
// and returns it. Without `replace`, a token already there is kept and returned (another copy may
// listen under it); a file holding anything else is replaced.
Result<std::wstring> storePipeToken(const std::filesystem::path& file, bool replace);

// The first instance of a pipe, made by this process and connected to a client end of its own at
// once: no other client ever reaches it, and the name stays this process's while it lives.
class PipeClaim {
public:
    PipeClaim(HANDLE server, HANDLE client) : server_(server), client_(client) {}
    ~PipeClaim();
    PipeClaim(const PipeClaim&) = delete;
    PipeClaim& operator=(const PipeClaim&) = delete;

private:
    HANDLE server_;
    HANDLE client_;
};

struct ClaimAttempt {
    std::unique_ptr<PipeClaim> claim;
    DWORD error = ERROR_SUCCESS;  // why there is no claim; ERROR_ACCESS_DENIED: the name is held
};

// Creates the first instance of the pipe `name` (without the "\\.\pipe\" prefix) with a DACL
// for this user alone, and connects to it.
ClaimAttempt claimFirstInstance(std::wstring_view name);

enum class PipeHolder {
    Nobody,    // no pipe has the name
    ThisUser,  // a process of this user serves it
    Other,     // another user's pipe: it refuses this user, or another user's process serves it
    Unknown,   // every instance is busy, or Windows cannot tell
};

// Who serves the pipe `name`, found by connecting to it as a client that allows no impersonation.
// This user's own pipes always let this user in (their DACL grants the user full control).
PipeHolder pipeHolder(std::wstring_view name);

// The calls claimInstancePipe makes; tests put in their own.
struct PipeClaimSteps {
    std::function<ClaimAttempt(std::wstring_view)> claimFirst = claimFirstInstance;
    std::function<PipeHolder(std::wstring_view)> holder = pipeHolder;
};

// Holds the pipe `name` for this process: the plain name, or its token name when a token was
// stored earlier. When another user holds `name`, `name` becomes the token name (a token is stored
// in `tokenFile` when none is there, and replaced when the held name was the token name itself)
// and that is held. Null when no name can be held here, in particular when a copy of this user
// holds it, or when it cannot be told whose it is: this copy must never become a second running
// one because of a foreign pipe.
std::unique_ptr<PipeClaim> claimInstancePipe(std::wstring& name,
                                             const std::filesystem::path& tokenFile,
                                             const PipeClaimSteps& steps = {});

}  // namespace quillmar::windows
