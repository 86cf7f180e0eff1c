#include "platform/windows/instance_pipe.h"

// bcrypt.h and shlobj.h need the types of windows.h before them.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "common/windows_error_text.h"
#include "platform/windows/private_access.h"
#include "platform/windows/user_identity.h"

namespace quillmar::windows {
namespace {

constexpr std::size_t kTokenBytes = 16;
constexpr std::size_t kTokenDigits = 2 * kTokenBytes;
// A token file holds the token and at most a line break.
constexpr DWORD kTokenFileLimit = kTokenDigits + 2;

std::wstring fullPipeName(std::wstring_view name) {
    return L"\\\\.\\pipe\\" + std::wstring(name);
}

std::string pathUtf8(const std::filesystem::path& path) {
    return utf8OfWide(path.native());
}

Error tokenError(const char* action, const std::filesystem::path& file, DWORD code) {
    return makeError(std::string(action) + " " + pathUtf8(file) + ": " + windowsErrorText(code));
}

Result<std::wstring> randomToken() {
    std::array<std::uint8_t, kTokenBytes> bytes{};
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, bytes.data(), bytes.size(), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        return makeError("Could not make a random token");
    }
    constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring token;
    for (const std::uint8_t byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 0xF];
    }
    return token;
}

// Writes `token` to a new file beside `file` and returns its path; no other call uses the name.
Result<std::filesystem::path> writeTokenBeside(const std::filesystem::path& file,
                                               const std::wstring& token) {
    std::filesystem::path temporary = file;
    temporary += L"." + token + L".tmp";
    HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return tokenError("Could not create", temporary, ::GetLastError());
    }
    const std::string line = utf8OfWide(token) + "\n";
    DWORD written = 0;
    const BOOL wrote =
        ::WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    const DWORD code = ::GetLastError();
    ::CloseHandle(handle);
    if (!wrote || written != line.size()) {
        ::DeleteFileW(temporary.c_str());
        return tokenError("Could not write", temporary, wrote ? ERROR_WRITE_FAULT : code);
    }
    return temporary;
}

}  // namespace

bool isPipeToken(std::wstring_view text) {
    return text.size() == kTokenDigits && std::all_of(text.begin(), text.end(), [](wchar_t c) {
               return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
           });
}

std::wstring tokenPipeName(std::wstring_view plainName, std::wstring_view token) {
    return std::wstring(plainName) + L'-' + std::wstring(token);
}

std::wstring plainPipeName(std::wstring_view name) {
    if (name.size() > kTokenDigits + 1 && name[name.size() - kTokenDigits - 1] == L'-' &&
        isPipeToken(name.substr(name.size() - kTokenDigits))) {
        return std::wstring(name.substr(0, name.size() - kTokenDigits - 1));
    }
    return std::wstring(name);
}

Result<std::filesystem::path> pipeTokenFile(std::wstring_view plainName) {
    wchar_t* folder = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    if (FAILED(found)) {
        ::CoTaskMemFree(folder);
        return makeError("Could not find the local application data folder");
    }
    std::filesystem::path file(folder);
    ::CoTaskMemFree(folder);
    return file / L"Quillmar" / (std::wstring(plainName) + L".pipe-token");
}

std::optional<std::wstring> readPipeToken(const std::filesystem::path& file) {
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    // One byte more than a token file holds, so that a longer file is told apart.
    std::array<char, kTokenFileLimit + 1> bytes{};
    DWORD read = 0;
    const bool isFile = ::GetFileType(handle) == FILE_TYPE_DISK &&
                        ::ReadFile(handle, bytes.data(), bytes.size(), &read, nullptr);
    ::CloseHandle(handle);
    if (!isFile) {
        return std::nullopt;
    }
    std::string_view text(bytes.data(), read);
    for (const std::string_view end : {"\r\n", "\n"}) {
        if (text.ends_with(end)) {
            text.remove_suffix(end.size());
            break;
        }
    }
    // Only ASCII digits and letters can make a token, so the bytes widen one to one.
    std::wstring token(text.begin(), text.end());
    if (!isPipeToken(token)) {
        return std::nullopt;
    }
    return token;
}

Result<std::wstring> storePipeToken(const std::filesystem::path& file, bool replace) {
    bool replaceExisting = replace;
    if (!replace) {
        if (std::optional<std::wstring> stored = readPipeToken(file)) {
            return *stored;
        }
        // Whatever else stands there holds no token: it goes.
        replaceExisting = ::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path().parent_path(), ec);
    if (Status folder = makePrivateFolder(file.parent_path()); !folder) {
        return folder.error();
    }
    Result<std::wstring> token = randomToken();
    if (!token) {
        return token.error();
    }
    Result<std::filesystem::path> temporary = writeTokenBeside(file, *token);
    if (!temporary) {
        return temporary.error();
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(temporary->c_str(), file.c_str(), flags)) {
        const DWORD code = ::GetLastError();
        ::DeleteFileW(temporary->c_str());
        // Another copy stored its token first; it may already listen under it.
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
            if (std::optional<std::wstring> stored = readPipeToken(file)) {
                return *stored;
            }
        }
        return tokenError("Could not store", file, code);
    }
    return token;
}

PipeClaim::~PipeClaim() {
    ::CloseHandle(client_);
    ::CloseHandle(server_);
}

ClaimAttempt claimFirstInstance(std::wstring_view name) {
    Result<Sid> user = currentUserSidBytes();
    Result<SecurityDescriptor> descriptor =
        user ? userPipeDescriptor(*user) : Result<SecurityDescriptor>(user.error());
    if (!descriptor) {
        return {nullptr, ERROR_INVALID_SECURITY_DESCR};
    }
    const std::wstring pipe = fullPipeName(name);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor->data(), FALSE};
    // Remote clients are refused on this instance only; the read and wait modes may differ between
    // instances, the rest must match Qt's.
    HANDLE server =
        ::CreateNamedPipeW(pipe.c_str(), kPipeAccess | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           kPipeType | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                           kPipeMaxInstances, 0, 0, kPipeDefaultTimeoutMs, &attributes);
    if (server == INVALID_HANDLE_VALUE) {
        return {nullptr, ::GetLastError()};
    }
    // Another process of this user may connect between the two calls (only this user may open the
    // pipe): it is cut off and the connection tried again.
    constexpr int kTries = 3;
    HANDLE client = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    for (int i = 0; i < kTries && client == INVALID_HANDLE_VALUE; ++i) {
        client = ::CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
        error = client == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        if (error != ERROR_PIPE_BUSY) {
            break;
        }
        ::DisconnectNamedPipe(server);
    }
    // The instance must be connected to this very client; asking whose client it has never waits.
    ULONG clientProcess = 0;
    if (client == INVALID_HANDLE_VALUE || !::GetNamedPipeClientProcessId(server, &clientProcess) ||
        clientProcess != ::GetCurrentProcessId()) {
        if (client != INVALID_HANDLE_VALUE) {
            error = ERROR_PIPE_NOT_CONNECTED;
            ::CloseHandle(client);
        }
        ::CloseHandle(server);
        return {nullptr, error};
    }
    return {std::make_unique<PipeClaim>(server, client), ERROR_SUCCESS};
}

PipeHolder pipeHolder(std::wstring_view name) {
    const std::wstring pipe = fullPipeName(name);
    HANDLE client = ::CreateFileW(pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        switch (::GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
                return PipeHolder::Nobody;
            case ERROR_ACCESS_DENIED:
                return PipeHolder::Other;
            default:
                return PipeHolder::Unknown;
        }
    }
    const bool ours =
        pipePeerIsCurrentUser(reinterpret_cast<std::uintptr_t>(client), PipeEnd::Client);
    ::CloseHandle(client);
    return ours ? PipeHolder::ThisUser : PipeHolder::Other;
}

std::unique_ptr<PipeClaim> claimInstancePipe(std::wstring& name,
                                             const std::filesystem::path& tokenFile,
                                             const PipeClaimSteps& steps) {
    ClaimAttempt first = steps.claimFirst(name);
    if (first.claim != nullptr || first.error != ERROR_ACCESS_DENIED) {
        return std::move(first.claim);
    }
    // The name is held. This user's own copy, or one that cannot be told apart from it, keeps it;
    // only another user's pipe sends this copy to a name of its own.
    if (steps.holder(name) != PipeHolder::Other) {
        return nullptr;
    }
    const std::wstring plain = plainPipeName(name);
    const bool heldWasTokenName = plain != name;
    const Result<std::wstring> token = storePipeToken(tokenFile, heldWasTokenName);
    if (!token) {
        return nullptr;
    }
    std::wstring own = tokenPipeName(plain, *token);
    ClaimAttempt second = steps.claimFirst(own);
    if (second.claim != nullptr) {
        name = std::move(own);
    }
    return std::move(second.claim);
}

}  // namespace quillmar::windows
