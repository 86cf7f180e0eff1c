#include "capture/cycle_file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "capture/cycle_file_replace.h"

#ifdef _WIN32
#include <windows.h>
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

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<original.png|saved.png>.<digits>-<digits>.tmp", as temporaryName makes them.
bool isCycleTemporary(std::string_view name) {
    for (const std::string_view file :
         {std::string_view("original.png."), std::string_view("saved.png.")}) {
        if (!name.starts_with(file) || !name.ends_with(kTemporarySuffix)) {
            continue;
        }
        const std::string_view middle =
            name.substr(file.size(), name.size() - file.size() - kTemporarySuffix.size());
        const std::size_t dash = middle.find('-');
        return dash != std::string_view::npos && allDigits(middle.substr(0, dash)) &&
               allDigits(middle.substr(dash + 1));
    }
    return false;
}

}  // namespace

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

Status commitTemporary(const std::filesystem::path& temporary, const std::filesystem::path& path) {
    Status moved = detail::moveOver(temporary, path);
    if (!moved) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return moved;
}

Status replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    Result<std::filesystem::path> temporary = writeTemporary(path, bytes);
    if (!temporary) {
        return temporary.error();
    }
    return commitTemporary(*temporary, path);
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
#endif

}  // namespace quillmar
