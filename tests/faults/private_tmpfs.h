#pragma once
// A small tmpfs for disk-full tests, mounted in a mount namespace of this process's own: nothing
// of it is visible outside the test process, and it goes away when the process ends even if the
// test dies before unmounting.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"

namespace quillmar::testing {

class PrivateTmpfs {
public:
    // Mounts a tmpfs of `bytes` (rounded up to whole pages by the kernel) at `mountPoint`, which
    // is created when missing. The calling thread moves into a private mount namespace first
    // (once per process); only threads it starts afterwards see the mount. Fails with a reason
    // where mounting is not permitted (no root, no CAP_SYS_ADMIN, seccomp).
    static Result<std::unique_ptr<PrivateTmpfs>> mount(const std::filesystem::path& mountPoint,
                                                       std::size_t bytes);
    ~PrivateTmpfs();
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Takes every free byte but `leaveFree` with the file "filler", so that a write needing more
    // fails with ENOSPC (bytes still fitting into the last page of an existing file may go
    // through). Returns the size of the filler.
    std::size_t fill(std::size_t leaveFree = 0);
    // Deletes the filler again.
    void release();

    static constexpr const char* kFillerName = "filler";

private:
    explicit PrivateTmpfs(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

}  // namespace quillmar::testing
