#pragma once
// The operating system's part of the capture files, one implementation per system
// (cycle_files_posix.cpp, cycle_files_windows.cpp, picked by CMake). cycle_file_io.cpp builds the
// temporary-then-rename protocol on these two steps; the reads and fileIdentity live beside them.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

#include "common/result.h"

namespace quillmar::detail {

// Appends bytes to the file being written.
using ByteWriter = std::function<Status(std::span<const std::uint8_t>)>;
// Produces a file's bytes through the writer it is given, piece by piece and in order.
using ByteProducer = std::function<Status(const ByteWriter&)>;

// Creates `path`, which must not exist yet, with the bytes `produce` writes: private to the user,
// never through a link planted under the name.
Status writeNew(const std::filesystem::path& path, const ByteProducer& produce);

// Puts a finished temporary file in the place of `path` in one step, so readers see either the old
// file or the new one, never a torn one.
Status moveOver(const std::filesystem::path& temporary, const std::filesystem::path& path);

// The plain rename over `path`, which every system has; its own moveOver falls back on it.
Status renameOver(const std::filesystem::path& temporary, const std::filesystem::path& path);

// The C library's text for the current errno.
inline std::string errnoText() {
    return std::generic_category().message(errno);
}

}  // namespace quillmar::detail
