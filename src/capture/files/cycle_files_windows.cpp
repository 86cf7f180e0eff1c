// The capture files on Windows: reads that grant every kind of sharing, identities from the file
// handle, and the rename below.
//
// On Windows a rename over a file that a viewer or another cycle holds open (with delete sharing)
// succeeds only with POSIX semantics (FileRenameInfoEx, Windows 10 1709 and later): the name then
// moves at once and the old file lives on until its last handle closes. Older systems get
// MoveFileEx with MOVEFILE_REPLACE_EXISTING, which fails while the old file is open; that cycle
// then ends with an error and the next one tries again.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <memory>

#include "capture/files/cycle_file_identity.h"
#include "capture/files/cycle_file_io.h"
#include "capture/files/cycle_file_system.h"

namespace quillmar {
namespace detail {
namespace {

// True when the POSIX-semantics rename did it; false when MoveFileEx must.
bool renameReplacingOpenFile(const std::filesystem::path& temporary,
                             const std::filesystem::path& path) {
    // Values of the Windows 10 SDK, missing from older headers.
    constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    constexpr DWORD kReplaceIfExists = 0x1;
    constexpr DWORD kPosixSemantics = 0x2;
    HANDLE file = ::CreateFileW(temporary.c_str(), DELETE | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::wstring target = std::filesystem::absolute(path).wstring();
    const std::size_t size =
        offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t);
    const auto buffer = std::make_unique<std::byte[]>(size);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    // In FileRenameInfoEx the first member holds flags where FileRenameInfo has a BOOLEAN.
    *reinterpret_cast<DWORD*>(info) = kReplaceIfExists | kPosixSemantics;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    info->FileName[target.size()] = L'\0';
    const bool renamed =
        ::SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(size)) != 0;
    ::CloseHandle(file);
    return renamed;
}

}  // namespace

// The profile's ACL keeps other users out of the folder; the name is new per call.
Status writeNew(const std::filesystem::path& path, const ByteProducer& produce) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return makeError("cannot create " + path.string() + ": " + errnoText());
    }
    const ByteWriter write = [&](std::span<const std::uint8_t> bytes) -> Status {
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            return makeError("cannot write " + path.string() + ": " + errnoText());
        }
        return Ok{};
    };
    const Status produced = produce(write);
    out.close();
    if (!out && produced) {
        return makeError("cannot write " + path.string() + ": " + errnoText());
    }
    return produced;
}

Status moveOver(const std::filesystem::path& temporary, const std::filesystem::path& path) {
    return renameReplacingOpenFile(temporary, path) ? Status(Ok{}) : renameOver(temporary, path);
}

}  // namespace detail

namespace {

std::string pathUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

Error readError(const char* action, const std::filesystem::path& path) {
    const auto code = static_cast<int>(::GetLastError());
    return makeError(std::string(action) + " " + pathUtf8(path) + ": " +
                     std::system_category().message(code));
}

// Reads until `bytes` is full or the file ends; `bytes` keeps what was read.
Status readAll(HANDLE file, const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(file, bytes.data() + done, chunk, &n, nullptr)) {
            return readError("cannot read", path);
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    bytes.resize(done);
    return Ok{};
}

}  // namespace

// Every kind of sharing is granted, delete included: while this read runs, another cycle may
// rename a new file over the path and an image viewer may hold the file open. The C++ streams
// open without FILE_SHARE_DELETE, which would make that rename fail.
Status readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return readError("cannot open", path);
    }
    // The size comes from the open file itself: a rename over the path cannot change it.
    LARGE_INTEGER size{};
    Status read = ::GetFileSizeEx(file, &size) ? Status(Ok{}) : readError("cannot read", path);
    if (read) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        read = readAll(file, path, bytes);
    }
    ::CloseHandle(file);
    return read;
}

// Links and junctions are opened as themselves (FILE_FLAG_OPEN_REPARSE_POINT) and directories
// without failing (FILE_FLAG_BACKUP_SEMANTICS), so both can be told apart and refused.
Result<bool> readPreviousImage(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                               std::uint64_t maxSize) {
    HANDLE file = ::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
        nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return readError("cannot open", path);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        Error error = readError("cannot read", path);
        ::CloseHandle(file);
        return error;
    }
    constexpr DWORD kNotAFile =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (::GetFileType(file) != FILE_TYPE_DISK || (info.dwFileAttributes & kNotAFile) != 0 ||
        size > maxSize) {
        ::CloseHandle(file);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    const Status read = readAll(file, path, bytes);
    ::CloseHandle(file);
    if (!read) {
        return read.error();
    }
    return true;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    // Opening for attributes only is allowed while others hold the file open in any mode.
    // A link has an identity of its own, so one put in place of our file never matches it.
    HANDLE file = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    const bool ok = ::GetFileInformationByHandle(file, &info) &&
                    ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    ::CloseHandle(file);
    if (!ok) {
        return std::nullopt;
    }
    const auto join = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return FileIdentity{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                        join(info.nFileSizeHigh, info.nFileSizeLow), basic.LastWriteTime.QuadPart,
                        basic.ChangeTime.QuadPart};
}

}  // namespace quillmar
