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
// rename; on Windows that is MoveFileEx with MOVEFILE_REPLACE_EXISTING.

#include "capture/cycle_file_replace.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#ifdef __linux__
#include <fcntl.h>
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

}  // namespace

Status moveOver(const std::filesystem::path& temporary, const std::filesystem::path& path) {
    if (exchange(temporary, path)) {
        return Ok{};
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        return makeError("cannot replace " + path.string() + ": " + ec.message());
    }
    return Ok{};
}

}  // namespace quillmar::detail
