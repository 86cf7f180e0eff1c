#pragma once
// File access of a capture cycle. Files are replaced whole: the bytes go to a temporary file in
// the same folder, which is then renamed over the old one, so no reader ever sees a torn file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "capture/files/cycle_file_system.h"
#include "common/result.h"

namespace quillmar {

// Sign-outs so far in this process (see replaceFile).
std::uint64_t signOutCount();

// The temporary name is unique per process and call, so overlapping cycles never share one.
// The folder must exist; it is not created. Files are created private to the user (0600 on POSIX).
//
// Sign-outs remove the capture files (removeCaptureFiles). A cycle notes signOutCount() when it
// starts and hands it here: once a sign-out came after that, the file is not put in place and the
// call fails, so a cycle still in flight at the sign-out writes nothing back.
Status replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                   std::uint64_t signOutsAtStart = signOutCount());

// The same for a file whose bytes are produced piece by piece (an encoder writing as it goes), so
// they are never all in memory; a failure of `produce` fails the call and leaves `path` alone.
Status replaceFileWith(const std::filesystem::path& path, const detail::ByteProducer& produce,
                       std::uint64_t signOutsAtStart = signOutCount());

// The two halves of replaceFile: the temporary file next to `path` (created anew, never through a
// link: O_CREAT|O_EXCL|O_NOFOLLOW on POSIX), then its rename over `path`.
Result<std::filesystem::path> writeTemporary(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes);
Result<std::filesystem::path> writeTemporary(const std::filesystem::path& path,
                                             const detail::ByteProducer& produce);
Status commitTemporary(const std::filesystem::path& temporary, const std::filesystem::path& path,
                       std::uint64_t signOutsAtStart = signOutCount());

// Removes the temporary files a cycle of this client left in `folder` when the process ended
// before renaming them (a crash, a power cut). Only names of the form "<file>.<token>-<n>.tmp" for
// original.png and saved.png are touched; call it only while no cycle of this client runs on the
// folder. Returns how many were removed.
int removeStaleTemporaries(const std::filesystem::path& folder);

// Removes original.png and saved.png from `folder` (a missing one is no error) and counts a
// sign-out: no cycle that started before this call puts either file in place afterwards.
Status removeCaptureFiles(const std::filesystem::path& folder);

// Reads the whole file into `bytes` (memory reused).
Status readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);

// Reads the previous image of a cycle into `bytes` (memory reused): true when `path` is a regular
// file of at most `maxSize` bytes and was read whole; false when it is anything else (a link, a
// FIFO, a socket, a device, a directory, a larger file), which counts as an image of unknown
// format. The file is opened without following a link and without waiting for a writer, so no
// file at the path can block the worker. An error when the file cannot be opened or read.
Result<bool> readPreviousImage(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                               std::uint64_t maxSize);

}  // namespace quillmar
