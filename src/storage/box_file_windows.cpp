// Windows file operations under the box store: one handle opened for reading and writing,
// with explicit offsets through OVERLAPPED on a synchronous handle.

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "common/windows_error_text.h"
#include "platform/windows/private_access.h"
#include "storage/box_file.h"

namespace quillmar {
namespace {

Error errorFor(const char* action, const std::filesystem::path& path, DWORD code) {
    return makeError(std::string(action) + " " + pathText(path) + ": " + windowsErrorText(code));
}

Error lastError(const char* action, const std::filesystem::path& path) {
    return errorFor(action, path, ::GetLastError());
}

// Errors of a rename that another program's handle causes while it has the file open without
// delete sharing: an antivirus scan, the search indexer, a synchronisation client. They let go
// within moments.
bool heldByAnotherProgram(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
           code == ERROR_ACCESS_DENIED;
}

// How long a rename waits for such a program, and how often it tries meanwhile.
constexpr ULONGLONG kRenamePatienceMs = 2000;
constexpr DWORD kRenamePauseMs = 50;

OVERLAPPED overlappedAt(std::int64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return overlapped;
}

// Windows moves at most this many bytes per call; larger requests are split.
constexpr std::size_t kMaxChunk = 1u << 30;

class WindowsBoxFile final : public BoxFile {
public:
    WindowsBoxFile(HANDLE handle, std::filesystem::path path)
        : handle_(handle), path_(std::move(path)) {}
    ~WindowsBoxFile() override { ::CloseHandle(handle_); }
    WindowsBoxFile(const WindowsBoxFile&) = delete;
    WindowsBoxFile& operator=(const WindowsBoxFile&) = delete;

    Result<std::int64_t> size() override {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(handle_, &size))
            return lastError("Could not measure", path_);
        return static_cast<std::int64_t>(size.QuadPart);
    }

    Result<std::size_t> readAt(std::int64_t offset, std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            OVERLAPPED at = overlappedAt(offset + static_cast<std::int64_t>(done));
            const auto chunk = static_cast<DWORD>(std::min(out.size() - done, kMaxChunk));
            DWORD n = 0;
            if (!::ReadFile(handle_, out.data() + done, chunk, &n, &at)) {
                if (::GetLastError() == ERROR_HANDLE_EOF)
                    break;
                return lastError("Could not read", path_);
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    Status writeAt(std::int64_t offset, std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            OVERLAPPED at = overlappedAt(offset + static_cast<std::int64_t>(done));
            const auto chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
            DWORD n = 0;
            if (!::WriteFile(handle_, bytes.data() + done, chunk, &n, &at)) {
                return lastError("Could not write", path_);
            }
            // A write that reports success but moves nothing would otherwise loop forever.
            if (n == 0)
                return makeError("Could not write " + pathText(path_) + ": nothing was written.");
            done += n;
        }
        return Ok{};
    }

    Status truncate(std::int64_t length) override {
        FILE_END_OF_FILE_INFO info{};
        info.EndOfFile.QuadPart = length;
        if (!::SetFileInformationByHandle(handle_, FileEndOfFileInfo, &info, sizeof info)) {
            return lastError("Could not truncate", path_);
        }
        return Ok{};
    }

    Status sync() override {
        if (!::FlushFileBuffers(handle_))
            return lastError("Could not flush", path_);
        return Ok{};
    }

private:
    HANDLE handle_;
    std::filesystem::path path_;
};

}  // namespace

Result<std::unique_ptr<BoxFile>> openNativeBoxFile(const std::filesystem::path& path,
                                                   BoxFileMode mode) {
    const DWORD disposition = mode == BoxFileMode::createOrEmpty ? CREATE_ALWAYS : OPEN_ALWAYS;
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError("Could not open", path);
    return std::unique_ptr<BoxFile>(std::make_unique<WindowsBoxFile>(handle, path));
}

std::string nativeErrorText(const std::error_code& ec) {
    // The system's message table in the user's language, as UTF-8.
    return ec.category() == std::system_category()
               ? windowsErrorText(static_cast<DWORD>(ec.value()))
               : ec.message();
}

// The documents folder may sit outside the profile's protection (another volume, a share, a synced
// folder), so the client's folder carries a DACL of its own (private_access.h).
Status createPrivateNativeDirectory(const std::filesystem::path& folder) {
    return windows::makePrivateFolder(folder);
}

Status syncNativeDirectory(const std::filesystem::path&) {
    // MOVEFILE_WRITE_THROUGH already makes the rename durable before it returns.
    return Ok{};
}

Status renameNative(const std::filesystem::path& from, const std::filesystem::path& to) {
    const ULONGLONG start = ::GetTickCount64();
    while (!::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        if (!heldByAnotherProgram(code) || ::GetTickCount64() - start >= kRenamePatienceMs) {
            return errorFor("Could not rename", from, code);
        }
        ::Sleep(kRenamePauseMs);
    }
    return Ok{};
}

}  // namespace quillmar
