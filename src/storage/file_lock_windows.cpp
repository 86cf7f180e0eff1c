#include <windows.h>

#include <string>

#include "common/windows_error_text.h"
#include "storage/box_file.h"
#include "storage/file_lock.h"

namespace quillmar {
namespace {

class WindowsFileLock final : public FileLock {
public:
    explicit WindowsFileLock(HANDLE handle) : handle_(handle) {}
    // Closing the handle releases the lock.
    ~WindowsFileLock() override { ::CloseHandle(handle_); }
    WindowsFileLock(const WindowsFileLock&) = delete;
    WindowsFileLock& operator=(const WindowsFileLock&) = delete;

private:
    HANDLE handle_;
};

Error lockError(const char* action, const std::filesystem::path& path) {
    return makeError(std::string(action) + " " + pathText(path) + ": " +
                     windowsErrorText(::GetLastError()));
}

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::acquire(const std::filesystem::path& path) {
    // Sharing stays open so that a second process reaches LockFileEx and fails there, with
    // the lock violation as its error, instead of failing to open the file.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lockError("Could not open lock file", path);
    OVERLAPPED whole{};
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &whole)) {
        Error error = lockError("Could not lock", path);
        ::CloseHandle(handle);
        return error;
    }
    // The lock file is always empty; emptying happens under the lock so a holder's file is
    // never touched by a process that fails to lock.
    FILE_END_OF_FILE_INFO empty{};
    if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &empty, sizeof empty)) {
        Error error = lockError("Could not empty lock file", path);
        ::CloseHandle(handle);
        return error;
    }
    return std::unique_ptr<FileLock>(std::make_unique<WindowsFileLock>(handle));
}

bool FileLock::isHeld(const std::filesystem::path& path) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED whole{};
    const bool locked = ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                     MAXDWORD, MAXDWORD, &whole) != 0;
    const bool held = !locked && ::GetLastError() == ERROR_LOCK_VIOLATION;
    // Closing the handle also releases the lock this probe may have taken.
    ::CloseHandle(handle);
    return held;
}

}  // namespace quillmar
