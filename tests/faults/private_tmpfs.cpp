/*
 * Mounts a size-limited tmpfs inside a mount namespace private to this process, then makes it full
 * on demand with a filler file and frees it again by deleting that file. mount() enters the
 * namespace once per process and mounts the tmpfs; fill() appends zeros in shrinking chunks until
 * writes fail, then may truncate to hand back `leaveFree` bytes; release() removes the filler.
 */
#include "private_tmpfs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quillmar::testing {
namespace {

// Reads errno, so it must run straight after the failing call, before anything else can overwrite
// it.
Error systemError(const std::string& what) {
    return makeError(what + ": " + std::strerror(errno));
}

// Without MS_PRIVATE on the whole tree, a mount made below a shared mount point would propagate
// back to the host's namespace.
Status enterPrivateNamespace() {
    // If making / private fails after unshare, this stays false and the next call unshares again.
    static bool entered = false;
    if (entered) {
        return Ok{};
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        return systemError("unshare(CLONE_NEWNS)");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return systemError("making / private");
    }
    entered = true;
    return Ok{};
}

// Writes `chunk`-sized blocks until the file system refuses one; the size written.
std::size_t writeUntilFull(int fd, std::size_t chunk) {
    const std::vector<char> zeros(chunk, '\0');
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::write(fd, zeros.data(), zeros.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write or any error other than EINTR counts as full; a partial write still
        // adds its bytes.
        if (n <= 0) {
            return total;
        }
        total += static_cast<std::size_t>(n);
    }
}

}  // namespace

Result<std::unique_ptr<PrivateTmpfs>> PrivateTmpfs::mount(const std::filesystem::path& mountPoint,
                                                          std::size_t bytes) {
    if (Status entered = enterPrivateNamespace(); !entered) {
        return entered.error();
    }
    std::error_code ec;
    // Errors are ignored here; a missing or unusable directory shows up as the mount's failure
    // below.
    std::filesystem::create_directories(mountPoint, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        return systemError("mount -t tmpfs -o " + options + " " + mountPoint.string());
    }
    return std::unique_ptr<PrivateTmpfs>(new PrivateTmpfs(mountPoint));
}

// MNT_DETACH unmounts lazily, even while files on the tmpfs are still open.
PrivateTmpfs::~PrivateTmpfs() {
    ::umount2(path_.c_str(), MNT_DETACH);
}

std::size_t PrivateTmpfs::fill(std::size_t leaveFree) {
    const int fd =
        ::open((path_ / kFillerName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return 0;
    }
    // Large blocks first, then single bytes for the tail of the filler's own last page.
    std::size_t total = writeUntilFull(fd, 64 * 1024);
    total += writeUntilFull(fd, 4096);
    total += writeUntilFull(fd, 1);
    if (leaveFree > 0) {
        // The min keeps the subtraction from wrapping: with 900 KB written and 248 KB asked free,
        // the filler shrinks to 652 KB.
        total -= std::min(total, leaveFree);
        if (::ftruncate(fd, static_cast<off_t>(total)) != 0) {
            total = 0;
        }
    }
    ::close(fd);
    return total;
}

void PrivateTmpfs::release() {
    std::error_code ignored;
    // Ignoring the error makes release() a no-op when no filler exists.
    std::filesystem::remove(path_ / kFillerName, ignored);
}

}  // namespace quillmar::testing
