#pragma once
// What tells one version of a file from another without reading it: the file itself (device and
// file number), its size and its modification and change times. Every replacement of a capture
// file makes a new file, so a matching identity means the same bytes.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillmar {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds, or the system's own unit
    std::int64_t changed = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Nothing when the file cannot be looked at (missing, no permission).
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

}  // namespace quillmar
