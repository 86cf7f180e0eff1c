#pragma once
// The Windows side of reading the previous image, open to tests: what decides whether the file at
// the path is read, and the read with what its first open found adjustable. Wine cannot give a
// file the reparse-point attribute that the placeholders of OneDrive and other cloud files carry,
// so tests put it there.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/result.h"

namespace quillmar::detail {

// What the first open of the previous image found, through a handle that follows no reparse point.
struct FoundFile {
    DWORD attributes = 0;            // FILE_ATTRIBUTE_*
    DWORD reparseTag = 0;            // meaningful with FILE_ATTRIBUTE_REPARSE_POINT
    DWORD type = FILE_TYPE_UNKNOWN;  // as GetFileType tells it
    std::uint64_t size = 0;
    // Which file it is: a second open must find the same one.
    DWORD volume = 0;
    std::uint64_t index = 0;
};

enum class ImageFileAccess {
    Read,         // a plain file: read through the handle that found it
    ReadThrough,  // a file whose data a file-system filter supplies (a cloud placeholder, a
                  // deduplicated or compressed file): opened again, following the reparse point,
                  // so that the filter fetches the data
    Refuse,       // a link or junction, a directory, a device, a pipe, or a larger file: no image
};

ImageFileAccess imageFileAccess(const FoundFile& found, std::uint64_t maxSize);

// readPreviousImage, with `adjust` applied to what the first open found before it is judged.
Result<bool> readPreviousImageAs(const std::filesystem::path& path,
                                 std::vector<std::uint8_t>& bytes, std::uint64_t maxSize,
                                 const std::function<void(FoundFile&)>& adjust);

}  // namespace quillmar::detail
