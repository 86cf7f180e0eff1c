#pragma once
// An exclusive lock on a lock file, held for the life of the object and taken without
// waiting: when another process holds it, acquiring fails at once with the platform's error.
// The operating system releases the lock when the process ends, however it ends, so a lock
// file left behind blocks nobody.

#include <filesystem>
#include <memory>

#include "common/result.h"

namespace quillmar {

class FileLock {
public:
    // Opens `path` for writing (created when missing, emptied when present) and locks it.
    static Result<std::unique_ptr<FileLock>> acquire(const std::filesystem::path& path);

    // Whether another holder has the lock on `path` at this moment. Neither creates nor changes
    // the file; a missing or unreadable file is not held.
    static bool isHeld(const std::filesystem::path& path);

    virtual ~FileLock() = default;

protected:
    FileLock() = default;
};

}  // namespace quillmar
