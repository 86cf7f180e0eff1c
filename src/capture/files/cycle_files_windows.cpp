// The capture files on Windows: files created anew that no link is followed into, reads that grant
// every kind of sharing and read through cloud placeholders, identities from the file handle, and
// the rename below.
//
// On Windows a rename over a file that a viewer or another cycle holds open (with delete sharing)
// succeeds only with POSIX semantics (FileRenameInfoEx, Windows 10 1709 and later): the name then
// moves at once and the old file lives on until its last handle closes. Older systems get
// MoveFileEx with MOVEFILE_REPLACE_EXISTING, which fails while the old file is open; that cycle
// then ends with an error and the next one tries again.

#include "capture/files/cycle_files_windows.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "capture/files/cycle_file_identity.h"
#include "capture/files/cycle_file_io.h"
#include "capture/files/cycle_file_system.h"

namespace quillmar {
namespace detail {
namespace {

std::string pathUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The action and path, then the system's text for the last error.
Error systemError(const char* action, const std::filesystem::path& path) {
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
            return systemError("cannot read", path);
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    bytes.resize(done);
    return Ok{};
}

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

// Created anew (CREATE_NEW) and never through a link or junction planted under the name
// (FILE_FLAG_OPEN_REPARSE_POINT: a reparse point there makes the creation fail as an existing
// name). No other handle may share the file while it is written; it inherits the client folder's
// DACL, which keeps other users out.
Status writeNew(const std::filesystem::path& path, const ByteProducer& produce) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return systemError("cannot create", path);
    }
    const ByteWriter write = [&](std::span<const std::uint8_t> bytes) -> Status {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto chunk =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            DWORD n = 0;
            if (!::WriteFile(file, bytes.data() + done, chunk, &n, nullptr)) {
                return systemError("cannot write", path);
            }
            // A write that reports success but moves nothing would otherwise loop forever.
            if (n == 0) {
                return makeError("cannot write " + pathUtf8(path) + ": nothing was written");
            }
            done += n;
        }
        return Ok{};
    };
    const Status produced = produce(write);
    if (!::CloseHandle(file) && produced) {
        return systemError("cannot write", path);
    }
    return produced;
}

Status moveOver(const std::filesystem::path& temporary, const std::filesystem::path& path) {
    return renameReplacingOpenFile(temporary, path) ? Status(Ok{}) : renameOver(temporary, path);
}

}  // namespace detail

// Every kind of sharing is granted, delete included: while this read runs, another cycle may
// rename a new file over the path and an image viewer may hold the file open. The C++ streams
// open without FILE_SHARE_DELETE, which would make that rename fail.
Status readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return detail::systemError("cannot open", path);
    }
    // The size comes from the open file itself: a rename over the path cannot change it.
    LARGE_INTEGER size{};
    Status read =
        ::GetFileSizeEx(file, &size) ? Status(Ok{}) : detail::systemError("cannot read", path);
    if (read) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        read = detail::readAll(file, path, bytes);
    }
    ::CloseHandle(file);
    return read;
}

namespace detail {

ImageFileAccess imageFileAccess(const FoundFile& found, std::uint64_t maxSize) {
    if (found.type != FILE_TYPE_DISK ||
        (found.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        found.size > maxSize) {
        return ImageFileAccess::Refuse;
    }
    if ((found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return IsReparseTagNameSurrogate(found.reparseTag) ? ImageFileAccess::Refuse
                                                           : ImageFileAccess::ReadThrough;
    }
    return ImageFileAccess::Read;
}

namespace {

std::uint64_t join(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Reads the file that was `found` once more, through a handle that lets its filter supply the
// data. Anything that goes wrong counts as no image (a placeholder whose data cannot be
// fetched, offline or without its provider, is replaced by the next image like any other unknown
// one), and so does another file in its place by now.
bool readThrough(const std::filesystem::path& path, const FoundFile& found,
                 std::vector<std::uint8_t>& bytes, std::uint64_t maxSize) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool read = ::GetFileInformationByHandle(file, &info) &&
                info.dwVolumeSerialNumber == found.volume &&
                join(info.nFileIndexHigh, info.nFileIndexLow) == found.index &&
                ::GetFileType(file) == FILE_TYPE_DISK &&
                join(info.nFileSizeHigh, info.nFileSizeLow) <= maxSize;
    if (read) {
        bytes.resize(static_cast<std::size_t>(join(info.nFileSizeHigh, info.nFileSizeLow)));
        read = readAll(file, path, bytes).ok();
    }
    ::CloseHandle(file);
    return read;
}

}  // namespace

// Links and junctions are opened as themselves (FILE_FLAG_OPEN_REPARSE_POINT) and directories
// without failing (FILE_FLAG_BACKUP_SEMANTICS), so both can be told apart and refused.
Result<bool> readPreviousImageAs(const std::filesystem::path& path,
                                 std::vector<std::uint8_t>& bytes, std::uint64_t maxSize,
                                 const std::function<void(FoundFile&)>& adjust) {
    HANDLE file = ::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
        nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return systemError("cannot open", path);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandle(file, &info) ||
        !::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
        Error error = systemError("cannot read", path);
        ::CloseHandle(file);
        return error;
    }
    FoundFile found{tag.FileAttributes,        tag.ReparseTag,
                    ::GetFileType(file),       join(info.nFileSizeHigh, info.nFileSizeLow),
                    info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow)};
    if (adjust) {
        adjust(found);
    }
    switch (imageFileAccess(found, maxSize)) {
        case ImageFileAccess::Refuse:
            ::CloseHandle(file);
            return false;
        case ImageFileAccess::ReadThrough:
            ::CloseHandle(file);
            return readThrough(path, found, bytes, maxSize);
        case ImageFileAccess::Read:
            break;
    }
    bytes.resize(static_cast<std::size_t>(found.size));
    const Status read = detail::readAll(file, path, bytes);
    ::CloseHandle(file);
    if (!read) {
        return read.error();
    }
    return true;
}

}  // namespace detail

Result<bool> readPreviousImage(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                               std::uint64_t maxSize) {
    return detail::readPreviousImageAs(path, bytes, maxSize, nullptr);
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
