#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storage/box_file.h"
#include "storage/file_lock.h"

namespace quillmar {
namespace {

class PosixFileLock final : public FileLock {
public:
    explicit PosixFileLock(int fd) : fd_(fd) {}
    // Closing the descriptor releases the flock.
    ~PosixFileLock() override { ::close(fd_); }
    PosixFileLock(const PosixFileLock&) = delete;
    PosixFileLock& operator=(const PosixFileLock&) = delete;

private:
    int fd_;
};

Error lockError(const char* action, const std::filesystem::path& path, int error) {
    return makeError(std::string(action) + " " + pathText(path) + ": " + std::strerror(error));
}

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::acquire(const std::filesystem::path& path) {
    // O_CLOEXEC: a child process must not inherit (and so keep alive) the lock.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return lockError("Could not open lock file", path, errno);
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        return lockError("Could not lock", path, error);
    }
    // Emptied only under the lock, so a process that fails to lock changes nothing.
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return lockError("Could not empty lock file", path, error);
    }
    return std::unique_ptr<FileLock>(std::make_unique<PosixFileLock>(fd));
}

bool FileLock::isHeld(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const bool held = result != 0 && errno == EWOULDBLOCK;
    // Closing also releases the lock this probe may have taken.
    ::close(fd);
    return held;
}

}  // namespace quillmar
