// The capture files on POSIX systems: files created with O_EXCL|O_NOFOLLOW and mode 0600, reads
// that never follow a link or wait for a FIFO's writer, and the name exchange below.
//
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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "capture/files/cycle_file_identity.h"
#include "capture/files/cycle_file_io.h"
#include "capture/files/cycle_file_system.h"

namespace quillmar {
namespace detail {
namespace {

// True when the names were exchanged; false when the plain rename must do it.
bool exchange(const std::filesystem::path& temporary, const std::filesystem::path& path) {
#ifdef RENAME_EXCHANGE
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

}  // namespace

// Created anew and private: an existing file or a link planted under the name is refused, never
// written through.
Status writeNew(const std::filesystem::path& path, const ByteProducer& produce) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return makeError("cannot create " + path.string() + ": " + errnoText());
    }
    const ByteWriter write = [&](std::span<const std::uint8_t> bytes) -> Status {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return makeError("cannot write " + path.string() + ": " +
                                 (n < 0 ? errnoText() : std::string("nothing was written")));
            }
            done += static_cast<std::size_t>(n);
        }
        return Ok{};
    };
    const Status produced = produce(write);
    if (::close(fd) != 0 && produced) {
        return makeError("cannot write " + path.string() + ": " + errnoText());
    }
    return produced;
}

Status moveOver(const std::filesystem::path& temporary, const std::filesystem::path& path) {
    return exchange(temporary, path) ? Status(Ok{}) : renameOver(temporary, path);
}

}  // namespace detail

Status readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    errno = 0;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return makeError("cannot open " + path.string() + ": " + detail::errnoText());
    }
    // The size comes from the open file itself: a rename over the path cannot change it.
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return makeError("cannot read " + path.string());
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        return makeError("cannot read " + path.string() + ": " + detail::errnoText());
    }
    return Ok{};
}

// O_NONBLOCK: opening a FIFO does not wait for a writer (and the FIFO is then refused as no
// regular file); for a regular file the flag changes nothing.
Result<bool> readPreviousImage(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                               std::uint64_t maxSize) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP: the path is a link; ENXIO: a socket, or a device without its driver.
        if (errno == ELOOP || errno == ENXIO) {
            return false;
        }
        return makeError("cannot open " + path.string() + ": " + detail::errnoText());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const std::string error = detail::errnoText();
        ::close(fd);
        return makeError("cannot read " + path.string() + ": " + error);
    }
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > maxSize) {
        ::close(fd);
        return false;
    }
    // The size comes from the open file itself: a rename over the path cannot change it.
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const std::string error = detail::errnoText();
            ::close(fd);
            return makeError("cannot read " + path.string() + ": " + error);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return true;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    // A link has an identity of its own, so one put in place of our file never matches it.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const auto nanoseconds = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                        nanoseconds(info.st_ctim)};
}

}  // namespace quillmar
