// The capture files where Windows differs: temporaries created anew and shared with nobody while
// written, and a previous image that a cloud client turned into a placeholder (the reparse-point
// attribute with a tag of its own), which must still be compared. Wine cannot set that attribute
// on a file, so the read is given it after its first open.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/files/cycle_file_io.h"
#include "capture/files/cycle_file_system.h"
#include "capture/files/cycle_files_windows.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using detail::FoundFile;
using detail::ImageFileAccess;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// IO_REPARSE_TAG_CLOUD and IO_REPARSE_TAG_CLOUD_3: OneDrive's placeholders (the high bits of a
// cloud tag carry the provider's flags). IO_REPARSE_TAG_DEDUP: a deduplicated file.
constexpr DWORD kCloudTag = 0x9000001A;
constexpr DWORD kCloud3Tag = 0x9000301A;
constexpr DWORD kDedupTag = 0x80000013;
// FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS, missing from older headers.
constexpr DWORD kRecallOnDataAccess = 0x00400000;

TEST(PreviousImageAccess, readsPlainFilesAndPlaceholdersAndRefusesLinksAndTheRest) {
    constexpr std::uint64_t kMax = 1000;
    constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        const char* name;
        FoundFile found;
        ImageFileAccess access;
    };
    const Case cases[] = {
        {"a file", {FILE_ATTRIBUTE_ARCHIVE, 0, FILE_TYPE_DISK, 500}, ImageFileAccess::Read},
        {"a file of the largest size", {0, 0, FILE_TYPE_DISK, kMax}, ImageFileAccess::Read},
        {"a larger file", {0, 0, FILE_TYPE_DISK, kMax + 1}, ImageFileAccess::Refuse},
        {"a placeholder",
         {kReparse | FILE_ATTRIBUTE_ARCHIVE, kCloudTag, FILE_TYPE_DISK, 500},
         ImageFileAccess::ReadThrough},
        {"a placeholder whose data is in the cloud",
         {kReparse | FILE_ATTRIBUTE_OFFLINE | kRecallOnDataAccess, kCloud3Tag, FILE_TYPE_DISK, 500},
         ImageFileAccess::ReadThrough},
        {"a deduplicated file",
         {kReparse, kDedupTag, FILE_TYPE_DISK, 500},
         ImageFileAccess::ReadThrough},
        {"a larger placeholder",
         {kReparse, kCloudTag, FILE_TYPE_DISK, kMax + 1},
         ImageFileAccess::Refuse},
        {"a symbolic link",
         {kReparse, IO_REPARSE_TAG_SYMLINK, FILE_TYPE_DISK, 0},
         ImageFileAccess::Refuse},
        {"a junction",
         {kReparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT, FILE_TYPE_DISK, 0},
         ImageFileAccess::Refuse},
        {"a folder", {FILE_ATTRIBUTE_DIRECTORY, 0, FILE_TYPE_DISK, 0}, ImageFileAccess::Refuse},
        {"a placeholder folder",
         {kReparse | FILE_ATTRIBUTE_DIRECTORY, kCloudTag, FILE_TYPE_DISK, 0},
         ImageFileAccess::Refuse},
        {"a device", {FILE_ATTRIBUTE_DEVICE, 0, FILE_TYPE_DISK, 0}, ImageFileAccess::Refuse},
        {"a pipe", {0, 0, FILE_TYPE_PIPE, 0}, ImageFileAccess::Refuse},
        {"a console", {0, 0, FILE_TYPE_CHAR, 0}, ImageFileAccess::Refuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::imageFileAccess(c.found, kMax), c.access) << c.name;
    }
}

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 97);
    }
    return bytes;
}

TEST(PreviousImageRead, readsAPlaceholderThroughItsFilterAndRefusesALinkOrASwap) {
    TempDir temp;
    const std::filesystem::path saved = temp.path() / L"OneDrive - Şirket" / "saved.png";
    std::filesystem::create_directory(saved.parent_path());
    const std::vector<std::uint8_t> bytes = pattern(300000);
    writeFile(saved, bytes);
    const auto asPlaceholder = [](FoundFile& found) {
        found.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        found.reparseTag = kCloudTag;
    };

    std::vector<std::uint8_t> read{1, 2, 3};
    Result<bool> status = detail::readPreviousImageAs(saved, read, bytes.size(), asPlaceholder);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_TRUE(*status) << "a placeholder is compared like the file it stands for";
    EXPECT_EQ(read, bytes);

    status = detail::readPreviousImageAs(saved, read, bytes.size(), [](FoundFile& found) {
        found.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        found.reparseTag = IO_REPARSE_TAG_SYMLINK;
    });
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_FALSE(*status) << "a link is not followed";

    // Another file renamed over the placeholder between its two opens is not read in its place.
    // (Wine refuses a rename over an open file, so the first open is told it found another one.)
    status = detail::readPreviousImageAs(saved, read, bytes.size(), [&](FoundFile& found) {
        asPlaceholder(found);
        found.index ^= 1;
    });
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_FALSE(*status) << "another file is no previous image";
    EXPECT_EQ(readFile(saved), bytes) << "and the file is left alone";

    // A placeholder whose data cannot be had counts as no image, never as a failed cycle.
    status = detail::readPreviousImageAs(saved, read, bytes.size(), [&](FoundFile& found) {
        asPlaceholder(found);
        ASSERT_TRUE(::DeleteFileW(saved.c_str())) << ::GetLastError();
    });
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_FALSE(*status);
}

TEST(CaptureTemporary, isCreatedAnewAndSharedWithNobodyWhileWritten) {
    TempDir temp;
    const std::filesystem::path taken = temp.path() / L"saved.png.1-1.tmp ğ";
    const std::vector<std::uint8_t> planted{7, 7, 7};
    writeFile(taken, planted);
    bool produced = false;
    const Status refused = detail::writeNew(taken, [&](const detail::ByteWriter&) -> Status {
        produced = true;
        return Ok{};
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("saved.png.1-1.tmp ğ"), std::string::npos)
        << refused.message();
    EXPECT_FALSE(produced) << "nothing is written through a name that exists";
    EXPECT_EQ(readFile(taken), planted);

    const std::filesystem::path fresh = temp.path() / "original.png.2-1.tmp";
    const std::vector<std::uint8_t> bytes = pattern(5000);
    DWORD openedMeanwhile = ERROR_SUCCESS;
    const Status written = detail::writeNew(fresh, [&](const detail::ByteWriter& write) -> Status {
        if (Status first = write({bytes.data(), 2000}); !first) {
            return first;
        }
        HANDLE reader = ::CreateFileW(fresh.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
        openedMeanwhile = reader == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        if (reader != INVALID_HANDLE_VALUE) {
            ::CloseHandle(reader);
        }
        return write({bytes.data() + 2000, bytes.size() - 2000});
    });
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_EQ(openedMeanwhile, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(readFile(fresh), bytes);
}

}  // namespace
}  // namespace quillmar
