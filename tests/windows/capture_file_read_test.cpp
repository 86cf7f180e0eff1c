// The capture files are read with every kind of sharing: while a cycle reads one, another cycle
// may rename a new file over it, and a viewer may hold it open.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "capture/cycle_file_io.h"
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
    const Status status = readWholeFile(path, read);
    ::CloseHandle(viewer);
    ::CloseHandle(writer);
    ASSERT_TRUE(status.ok()) << status.message();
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
    Status status = Ok{};
    std::thread reader([&] {
        for (int i = 0; i < 8; ++i) {
            status = readWholeFile(path, read);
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
    EXPECT_EQ(read, bytes);
    EXPECT_GT(attempts, 0);
    EXPECT_EQ(refused, 0) << "of " << attempts;
}

TEST(CaptureFileRead, aMissingFileIsAnErrorNamingItsPath) {
    TempDir temp;
    std::vector<std::uint8_t> read;
    const Status status = readWholeFile(temp.path() / L"Klasör ğ" / "saved.png", read);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find("Klasör ğ"), std::string::npos) << status.message();
}

}  // namespace
}  // namespace quillmar
