// Elsewhere a rename over the old file is the atomic replacement (MoveFileEx with
// MOVEFILE_REPLACE_EXISTING on Windows).

#include <system_error>

#include "capture/cycle_file_replace.h"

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
