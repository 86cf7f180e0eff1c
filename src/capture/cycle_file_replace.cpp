// A rename over the old file is the atomic replacement (MoveFileEx with MOVEFILE_REPLACE_EXISTING
// on Windows). On ext4 a rename over an existing file also makes the kernel start writing the new
// data out (auto_da_alloc), so a power cut leaves the old or the new file, not an empty one; that
// costs about 2 ms for a 4 MB PNG, in a worker, and is worth it.

#include "capture/cycle_file_replace.h"

#include <system_error>

namespace quillmar::detail {

Status moveOver(const std::filesystem::path& temporary, const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        return makeError("cannot replace " + path.string() + ": " + ec.message());
    }
    return Ok{};
}

}  // namespace quillmar::detail
