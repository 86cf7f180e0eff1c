// On Linux the new file and the old one swap names in one step (renameat2 with RENAME_EXCHANGE),
// and the old one is then deleted under the temporary name. Readers see the old or the new file
// throughout, as with a rename over the old file, but ext4 treats a rename over an existing file
// as a replacement to protect (auto_da_alloc): it starts writing the new data out at once, and
// freeing the old file's blocks costs a synchronous discard on a volume mounted with `discard`.
// After an exchange nothing is forced, so a capture that the next cycle supersedes within the
// writeback delay (30 s by default) never reaches the device at all. The price: after a power cut
// the file may be empty or missing, which costs only the next comparison (an image that cannot be
// read counts as unknown and is replaced).
// File systems without exchange (and the first cycle, when there is no old file) take the plain
// rename.
// On Windows a rename over a file that a viewer or another cycle holds open (with delete sharing)
// succeeds only with POSIX semantics (FileRenameInfoEx, Windows 10 1709 and later): the name then
// moves at once and the old file lives on until its last handle closes. Older systems get
// MoveFileEx with MOVEFILE_REPLACE_EXISTING, which fails while the old file is open; that cycle
// then ends with an error and the next one tries again.

#include "capture/cycle_file_replace.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#ifdef __linux__
#include <fcntl.h>
#endif
#ifdef _WIN32
#include <windows.h>

#include <cstddef>
#include <memory>
#endif

namespace quillmar::detail {
namespace {

// True when the names were exchanged; false when the plain rename must do it.
bool exchange(const std::filesystem::path& temporary, const std::filesystem::path& path) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
        return false;
    }
    std::error_code ignored;
    // Left behind only if this fails; removeStaleTemporaries knows the name.
    std::filesystem::remove(temporary, ignored);
    return true;
#else
    (void)temporary;
    (void)path;
    return false;
#endif
}

#ifdef _WIN32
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
#endif

}  // namespace

Status moveOver(const std::filesystem::path& temporary, const std::filesystem::path& path) {
    if (exchange(temporary, path)) {
        return Ok{};
    }
#ifdef _WIN32
    if (renameReplacingOpenFile(temporary, path)) {
        return Ok{};
    }
#endif
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        return makeError("cannot replace " + path.string() + ": " + ec.message());
    }
    return Ok{};
}

}  // namespace quillmar::detail
