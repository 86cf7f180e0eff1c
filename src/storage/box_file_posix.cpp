// POSIX file operations under the box store: pread/pwrite at explicit offsets, so one handle
// serves reading and writing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "storage/box_file.h"

namespace quillmar {
namespace {

Error errnoError(const char* action, const std::filesystem::path& path, int error) {
    return makeError(std::string(action) + " " + pathText(path) + ": " + std::strerror(error));
}

class PosixBoxFile final : public BoxFile {
public:
    PosixBoxFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~PosixBoxFile() override { ::close(fd_); }
    PosixBoxFile(const PosixBoxFile&) = delete;
    PosixBoxFile& operator=(const PosixBoxFile&) = delete;

    Result<std::int64_t> size() override {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0)
            return errnoError("Could not measure", path_, errno);
        return static_cast<std::int64_t>(end);
    }

    Result<std::size_t> readAt(std::int64_t offset, std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                      static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errnoError("Could not read", path_, errno);
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    Status writeAt(std::int64_t offset, std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                         static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errnoError("Could not write", path_, errno);
            done += static_cast<std::size_t>(n);
        }
        return Ok{};
    }

    Status truncate(std::int64_t length) override {
        if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
            return errnoError("Could not truncate", path_, errno);
        }
        return Ok{};
    }

    Status sync() override {
        if (::fsync(fd_) != 0)
            return errnoError("Could not flush", path_, errno);
        return Ok{};
    }

private:
    int fd_;
    std::filesystem::path path_;
};

}  // namespace

Result<std::unique_ptr<BoxFile>> openNativeBoxFile(const std::filesystem::path& path,
                                                   BoxFileMode mode) {
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    if (mode == BoxFileMode::createOrEmpty)
        flags |= O_TRUNC;
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return errnoError("Could not open", path, errno);
    return std::unique_ptr<BoxFile>(std::make_unique<PosixBoxFile>(fd, path));
}

namespace {

// Takes group and others out of a folder the user owns; a folder of another owner (a shared one
// the user was given) is left as it is.
Status tightenOwnDirectory(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errnoError("Could not open directory", folder, errno);
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        error = errno;
    }
    ::close(fd);
    if (error != 0)
        return errnoError("Could not make private", folder, error);
    return Ok{};
}

}  // namespace

std::string nativeErrorText(const std::error_code& ec) {
    return ec.message();
}

Status createPrivateNativeDirectory(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0)
        return Ok{};
    if (errno != EEXIST)
        return errnoError("Could not create directory", folder, errno);
    return tightenOwnDirectory(folder);
}

Status syncNativeDirectory(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errnoError("Could not open directory", path, errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0)
        return errnoError("Could not flush directory", path, error);
    return Ok{};
}

Status renameNative(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return errnoError("Could not rename", from, errno);
    }
    return Ok{};
}

}  // namespace quillmar
