// The previous capture is read with every kind of sharing: while a cycle reads it, another cycle
// may rename a new file over it, and a viewer may hold it open. Only a regular file of at most the
// given size is read.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "capture/files/cycle_file_io.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using testing::TempDir;
using testing::writeFile;

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

TEST(CaptureFileRead, readsAFileThatAViewerAndAWriterHoldOpen) {
    TempDir temp;
    const auto path = temp.path() / L"Görüntü ğş" / "saved.png";
    std::filesystem::create_directories(path.parent_path());
    const auto bytes = pattern(100000);
    writeFile(path, bytes);
    // A viewer that allows nothing but reading, and a writer that still has the file open.
    HANDLE viewer = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE writer = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> read{1, 2, 3};
    const Result<bool> status = readPreviousImage(path, read, bytes.size());
    ::CloseHandle(viewer);
    ::CloseHandle(writer);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_TRUE(*status);
    EXPECT_EQ(read, bytes);
}

// Renaming over a file needs to open it for deletion; while the read runs, that must never meet a
// sharing violation. The file is large enough for the read to take a while, and opening is tried
// in a loop for as long as the read runs.
TEST(CaptureFileRead, aReadInProgressLetsTheFileBeOpenedForDeletion) {
    TempDir temp;
    const auto path = temp.path() / "original.png";
    const auto bytes = pattern(64u << 20);
    writeFile(path, bytes);
    std::atomic<bool> reading{true};
    std::vector<std::uint8_t> read;
    Result<bool> status = false;
    std::thread reader([&] {
        for (int i = 0; i < 8; ++i) {
            status = readPreviousImage(path, read, bytes.size());
        }
        reading = false;
    });
    int attempts = 0;
    int refused = 0;
    while (reading) {
        HANDLE forDeletion = ::CreateFileW(path.c_str(), DELETE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
        ++attempts;
        if (forDeletion == INVALID_HANDLE_VALUE) {
            ++refused;
        } else {
            ::CloseHandle(forDeletion);
        }
    }
    reader.join();
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_TRUE(*status);
    EXPECT_EQ(read, bytes);
    EXPECT_GT(attempts, 0);
    EXPECT_EQ(refused, 0) << "of " << attempts;
}

TEST(CaptureFileRead, aMissingFileIsAnErrorNamingItsPath) {
    TempDir temp;
    std::vector<std::uint8_t> read;
    const Result<bool> status =
        readPreviousImage(temp.path() / L"Klasör ğ" / "saved.png", read, 1000);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find("Klasör ğ"), std::string::npos) << status.message();
}

// A directory and a file larger than any capture are no previous image: they are not read.
TEST(CaptureFileRead, aDirectoryOrALargerFileIsNoPreviousImage) {
    TempDir temp;
    const auto path = temp.path() / "saved.png";
    const auto bytes = pattern(1000);
    writeFile(path, bytes);
    std::vector<std::uint8_t> read;
    Result<bool> status = readPreviousImage(path, read, bytes.size() - 1);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_FALSE(*status);
    status = readPreviousImage(path, read, bytes.size());
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_TRUE(*status);

    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    status = readPreviousImage(path, read, 1u << 30);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_FALSE(*status);
}

}  // namespace
}  // namespace quillmar
