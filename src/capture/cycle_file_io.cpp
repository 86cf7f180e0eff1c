#include "capture/cycle_file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "capture/client_files.h"
#include "capture/cycle_file_replace.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

std::string systemText() {
    return std::generic_category().message(errno);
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

#ifdef _WIN32
// The profile's ACL keeps other users out of the folder; the name is new per call.
Status writeNew(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return makeError("cannot create " + path.string() + ": " + systemText());
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        return makeError("cannot write " + path.string() + ": " + systemText());
    }
    return Ok{};
}
#else
// Created anew and private: an existing file or a link planted under the name is refused, never
// written through.
Status writeNew(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return makeError("cannot create " + path.string() + ": " + systemText());
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const std::string error = n < 0 ? systemText() : "nothing was written";
            ::close(fd);
            return makeError("cannot write " + path.string() + ": " + error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        return makeError("cannot write " + path.string() + ": " + systemText());
    }
    return Ok{};
}
#endif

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

Result<std::filesystem::path> writeTemporary(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes) {
    if (path.empty() || !path.has_filename()) {
        return makeError("no file path to write to");
    }
    std::filesystem::path temporary = path.parent_path() / temporaryName(path);
    if (Status written = writeNew(temporary, bytes); !written) {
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
    Result<std::filesystem::path> temporary = writeTemporary(path, bytes);
    if (!temporary) {
        return temporary.error();
    }
    return commitTemporary(*temporary, path, signOutsAtStart);
}

#ifdef _WIN32
namespace {

std::string pathUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

Error readError(const char* action, const std::filesystem::path& path) {
    const auto code = static_cast<int>(::GetLastError());
    return makeError(std::string(action) + " " + pathUtf8(path) + ": " +
                     std::system_category().message(code));
}

// Reads until `bytes` is full or the file ends; `bytes` keeps what was read.
Status readAll(HANDLE file, const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(file, bytes.data() + done, chunk, &n, nullptr)) {
            return readError("cannot read", path);
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    bytes.resize(done);
    return Ok{};
}

}  // namespace

// Every kind of sharing is granted, delete included: while this read runs, another cycle may
// rename a new file over the path and an image viewer may hold the file open. The C++ streams
// open without FILE_SHARE_DELETE, which would make that rename fail.
Status readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return readError("cannot open", path);
    }
    // The size comes from the open file itself: a rename over the path cannot change it.
    LARGE_INTEGER size{};
    Status read = ::GetFileSizeEx(file, &size) ? Status(Ok{}) : readError("cannot read", path);
    if (read) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        read = readAll(file, path, bytes);
    }
    ::CloseHandle(file);
    return read;
}

// Links and junctions are opened as themselves (FILE_FLAG_OPEN_REPARSE_POINT) and directories
// without failing (FILE_FLAG_BACKUP_SEMANTICS), so both can be told apart and refused.
Result<bool> readPreviousImage(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                               std::uint64_t maxSize) {
    HANDLE file = ::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
        nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return readError("cannot open", path);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        Error error = readError("cannot read", path);
        ::CloseHandle(file);
        return error;
    }
    constexpr DWORD kNotAFile =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (::GetFileType(file) != FILE_TYPE_DISK || (info.dwFileAttributes & kNotAFile) != 0 ||
        size > maxSize) {
        ::CloseHandle(file);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    const Status read = readAll(file, path, bytes);
    ::CloseHandle(file);
    if (!read) {
        return read.error();
    }
    return true;
}
#else
Status readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    errno = 0;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return makeError("cannot open " + path.string() + ": " + systemText());
    }
    // The size comes from the open file itself: a rename over the path cannot change it.
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return makeError("cannot read " + path.string());
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        return makeError("cannot read " + path.string() + ": " + systemText());
    }
    return Ok{};
}

// O_NONBLOCK: opening a FIFO does not wait for a writer (and the FIFO is then refused as no
// regular file); for a regular file the flag changes nothing.
Result<bool> readPreviousImage(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                               std::uint64_t maxSize) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP: the path is a link; ENXIO: a socket, or a device without its driver.
        if (errno == ELOOP || errno == ENXIO) {
            return false;
        }
        return makeError("cannot open " + path.string() + ": " + systemText());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const std::string error = systemText();
        ::close(fd);
        return makeError("cannot read " + path.string() + ": " + error);
    }
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > maxSize) {
        ::close(fd);
        return false;
    }
    // The size comes from the open file itself: a rename over the path cannot change it.
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const std::string error = systemText();
            ::close(fd);
            return makeError("cannot read " + path.string() + ": " + error);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return true;
}
#endif

}  // namespace quillmar
