// Linux: swap the new file with the old one (RENAME_EXCHANGE), then remove the old one. A plain
// rename over an existing file makes ext4 (auto_da_alloc) start writing the new file out at once,
// which measured ~2 ms for a 4 MB PNG here; the exchange is just as atomic and skips that.

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "capture/cycle_file_replace.h"

namespace quillmar::detail {

Status moveOver(const std::filesystem::path& temporary, const std::filesystem::path& path) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);  // now the old file
        return Ok{};
    }
    // No old file to swap with, or a file system without exchange: a plain rename.
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        return makeError("cannot replace " + path.string() + ": " + ec.message());
    }
    return Ok{};
}

}  // namespace quillmar::detail
