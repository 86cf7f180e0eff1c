#pragma once
// The file operations under the box store. LocalBox reaches the disk only through
// BoxFileSystem, so tests can record the order of operations and inject failures; the native
// implementation reports errors with the platform's own text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "common/result.h"

namespace quillmar {

// A path as UTF-8 for error texts; never throws, also for names the locale cannot show.
inline std::string pathText(const std::filesystem::path& path) {
    const auto utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

class BoxFile {
public:
    virtual ~BoxFile() = default;

    virtual Result<std::int64_t> size() = 0;
    // Reads up to out.size() bytes; fewer only at the end of the file.
    virtual Result<std::size_t> readAt(std::int64_t offset, std::span<std::uint8_t> out) = 0;
    // Writes every byte or fails; a failure may leave part of the bytes written.
    virtual Status writeAt(std::int64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual Status truncate(std::int64_t length) = 0;
    // Forces the file's content to stable storage.
    virtual Status sync() = 0;
};

// A file the box creates is private to the user (0600 on POSIX).
enum class BoxFileMode {
    openOrCreate,   // keep the content; create the file when missing
    createOrEmpty,  // create the file, or empty it when present
};

class BoxFileSystem {
public:
    virtual ~BoxFileSystem() = default;

    virtual Result<std::unique_ptr<BoxFile>> openFile(const std::filesystem::path& path,
                                                      BoxFileMode mode) = 0;
    virtual Result<bool> exists(const std::filesystem::path& path) = 0;
    virtual Status remove(const std::filesystem::path& path) = 0;
    // Replaces `to` when it exists.
    virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Creates the directory and any missing parents. The directory itself is private to the user:
    // created 0700 on POSIX, and tightened to 0700 when it exists, belongs to the user and lets
    // others in. On Windows it gets a protected DACL for the user and SYSTEM, set also on one that
    // exists; one owned by another user, a link or junction, or one on a volume without
    // permissions is refused and left as it is.
    virtual Status createPrivateDirectory(const std::filesystem::path& path) = 0;
    // Makes a rename inside the directory durable (nothing to do where the platform's rename
    // is already written through).
    virtual Status syncDirectory(const std::filesystem::path& path) = 0;
};

// The real file system of this platform.
std::shared_ptr<BoxFileSystem> nativeBoxFileSystem();

// Per-platform parts of the native file system (box_file_posix.cpp, box_file_windows.cpp).
Result<std::unique_ptr<BoxFile>> openNativeBoxFile(const std::filesystem::path& path,
                                                   BoxFileMode mode);
Status syncNativeDirectory(const std::filesystem::path& path);
// Makes the folder `folder` (whose parent exists) private to the user, creating it when missing.
Status createPrivateNativeDirectory(const std::filesystem::path& folder);
// The system's own text for an error of the standard library's file-system calls.
std::string nativeErrorText(const std::error_code& ec);
Status renameNative(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quillmar
