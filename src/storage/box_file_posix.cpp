// POSIX file operations under the box store: pread/pwrite at explicit offsets, so one handle
// serves reading and writing.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return errnoError("Could not open", path, errno);
    return std::unique_ptr<BoxFile>(std::make_unique<PosixBoxFile>(fd, path));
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
