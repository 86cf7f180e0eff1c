#pragma once
// File access of a capture cycle. Files are replaced whole: the bytes go to a temporary file in
// the same folder, which is then renamed over the old one, so no reader ever sees a torn file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common/result.h"

namespace quillmar {

// The temporary name is unique per process and call, so overlapping cycles never share one.
// The folder must exist; it is not created.
Status replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The two halves of replaceFile: the temporary file next to `path`, then its rename over `path`.
Result<std::filesystem::path> writeTemporary(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes);
Status commitTemporary(const std::filesystem::path& temporary, const std::filesystem::path& path);

// Removes the temporary files a cycle of this client left in `folder` when the process ended
// before renaming them (a crash, a power cut). Only names of the form "<file>.<token>-<n>.tmp" for
// original.png and saved.png are touched; call it only while no cycle of this client runs on the
// folder. Returns how many were removed.
int removeStaleTemporaries(const std::filesystem::path& folder);

// Reads the whole file into `bytes` (memory reused).
Status readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);

}  // namespace quillmar
