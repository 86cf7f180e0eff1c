#include "capture/files/cycle_file_io.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "capture/files/client_files.h"
#include "capture/files/cycle_file_system.h"

namespace quillmar {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";

std::string temporaryName(const std::filesystem::path& path) {
    // A random process token keeps two running copies apart; the counter keeps this copy's
    // overlapping cycles apart.
    static const std::string token = [] {
        std::random_device device;
        const std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
        return std::to_string(value);
    }();
    static std::atomic<std::uint64_t> counter{0};
    return path.filename().string() + "." + token + "-" + std::to_string(++counter) +
           std::string(kTemporarySuffix);
}

// Guards the sign-out count and every rename of a capture file, so a sign-out's removal and a
// cycle's rename never interleave.
std::mutex& captureFilesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::atomic<std::uint64_t>& signOuts() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<original.png|saved.png>.<digits>-<digits>.tmp", as temporaryName makes them.
bool isCycleTemporary(std::string_view name) {
    for (const std::string_view file : {kOriginalFileName, kSavedFileName}) {
        const std::size_t start = file.size() + 1;  // after "<file>."
        if (name.size() < start + kTemporarySuffix.size() || !name.starts_with(file) ||
            name[file.size()] != '.' || !name.ends_with(kTemporarySuffix)) {
            continue;
        }
        const std::string_view middle =
            name.substr(start, name.size() - start - kTemporarySuffix.size());
        const std::size_t dash = middle.find('-');
        return dash != std::string_view::npos && allDigits(middle.substr(0, dash)) &&
               allDigits(middle.substr(dash + 1));
    }
    return false;
}

}  // namespace

std::uint64_t signOutCount() {
    return signOuts().load();
}

int removeStaleTemporaries(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code entryError;
        if (!entry.is_regular_file(entryError) ||
            !isCycleTemporary(entry.path().filename().string())) {
            continue;
        }
        if (std::filesystem::remove(entry.path(), entryError)) {
            ++removed;
        }
    }
    return removed;
}

Status removeCaptureFiles(const std::filesystem::path& folder) {
    const std::lock_guard lock(captureFilesMutex());
    ++signOuts();
    Status removed = Ok{};
    for (const std::string_view name : {kOriginalFileName, kSavedFileName}) {
        std::error_code ec;
        std::filesystem::remove(folder / name, ec);
        if (ec && removed) {
            removed = makeError("cannot remove " + (folder / name).string() + ": " + ec.message());
        }
    }
    return removed;
}

namespace detail {

Status renameOver(const std::filesystem::path& temporary, const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        return makeError("cannot replace " + path.string() + ": " + ec.message());
    }
    return Ok{};
}

}  // namespace detail

Result<std::filesystem::path> writeTemporary(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes) {
    return writeTemporary(path, [bytes](const detail::ByteWriter& write) { return write(bytes); });
}

Result<std::filesystem::path> writeTemporary(const std::filesystem::path& path,
                                             const detail::ByteProducer& produce) {
    if (path.empty() || !path.has_filename()) {
        return makeError("no file path to write to");
    }
    std::filesystem::path temporary = path.parent_path() / temporaryName(path);
    if (Status written = detail::writeNew(temporary, produce); !written) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return written.error();
    }
    return temporary;
}

Status commitTemporary(const std::filesystem::path& temporary, const std::filesystem::path& path,
                       std::uint64_t signOutsAtStart) {
    Status moved = Ok{};
    {
        const std::lock_guard lock(captureFilesMutex());
        moved = signOuts().load() == signOutsAtStart
                    ? detail::moveOver(temporary, path)
                    : Status(makeError("not writing " + path.string() +
                                       ": the user signed out during the cycle"));
    }
    if (!moved) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return moved;
}

Status replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                   std::uint64_t signOutsAtStart) {
    return replaceFileWith(
        path, [bytes](const detail::ByteWriter& write) { return write(bytes); }, signOutsAtStart);
}

Status replaceFileWith(const std::filesystem::path& path, const detail::ByteProducer& produce,
                       std::uint64_t signOutsAtStart) {
    Result<std::filesystem::path> temporary = writeTemporary(path, produce);
    if (!temporary) {
        return temporary.error();
    }
    return commitTemporary(*temporary, path, signOutsAtStart);
}

}  // namespace quillmar
