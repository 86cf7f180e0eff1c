// The box lock between real Windows processes: LockFileEx must keep a second process out while
// the box is open, and Windows must release it when the holder ends, even when it is killed.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "storage/local_box.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::TempDir;

constexpr DWORD kPatienceMs = 60000;  // generous: the machine may be busy with other tests

// The tool and the test writer are built into the folder of this program.
fs::path besideThisProgram(const wchar_t* name) {
    std::wstring path(32768, L'\0');
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return fs::path(path).parent_path() / name;
}

// A child process whose output goes nowhere; killed when still running at the end.
class Child {
public:
    Child(const fs::path& program, const std::vector<std::wstring>& args) {
        std::wstring commandLine = L"\"" + program.wstring() + L"\"";
        for (const auto& arg : args)
            commandLine += L" \"" + arg + L"\"";
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        nul_ =
            ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherit, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nul_;
        started_ = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    nullptr, &startup, &process_) != 0;
    }
    ~Child() {
        if (started_) {
            kill();
            ::CloseHandle(process_.hThread);
            ::CloseHandle(process_.hProcess);
        }
        if (nul_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(nul_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return started_; }

    // The exit code, or -1 when the process did not end in time.
    int wait() {
        DWORD code = 0;
        if (!started_ || ::WaitForSingleObject(process_.hProcess, kPatienceMs) != WAIT_OBJECT_0 ||
            !::GetExitCodeProcess(process_.hProcess, &code)) {
            return -1;
        }
        return static_cast<int>(code);
    }

    void kill() {
        ::TerminateProcess(process_.hProcess, 99);
        ::WaitForSingleObject(process_.hProcess, kPatienceMs);
    }

private:
    HANDLE nul_ = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

int runTool(const std::vector<std::wstring>& args) {
    Child tool(besideThisProgram(L"quillmar-box.exe"), args);
    EXPECT_TRUE(tool.started());
    return tool.wait();
}

TEST(BoxLockBetweenProcesses, toolFailsWhileTheBoxIsOpenAndSucceedsOnceItIsClosed) {
    TempDir temp;
    const std::wstring dir = temp.path().wstring();
    {
        auto box = LocalBox::open("db", temp.path());
        ASSERT_TRUE(box.ok()) << box.message();
        ASSERT_TRUE((*box)->putText("user", "first").ok());
        const auto before = readFile(temp.path() / "db.box");
        EXPECT_EQ(runTool({L"put", dir, L"db", L"user", L"second"}), 3);
        EXPECT_EQ(runTool({L"clear", dir, L"db"}), 3);
        EXPECT_EQ(readFile(temp.path() / "db.box"), before);
        EXPECT_EQ((*box)->getText("user"), "first");
    }
    EXPECT_EQ(runTool({L"put", dir, L"db", L"user", L"second"}), 0);
    auto box = LocalBox::open("db", temp.path());
    ASSERT_TRUE(box.ok()) << box.message();
    EXPECT_EQ((*box)->getText("user"), "second");
}

TEST(BoxLockBetweenProcesses, killedWriterReleasesTheLockAndItsBoxOpens) {
    TempDir temp;
    Child writer(besideThisProgram(L"box_test_writer.exe"),
                 {L"count", temp.path().wstring(), L"db"});
    ASSERT_TRUE(writer.started());
    // The writer holds the lock from before its first put until it ends.
    const auto written = [&] {
        std::error_code missing;
        const auto size = fs::file_size(temp.path() / "db.box", missing);
        return !missing && size >= 4096;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!written() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(written()) << "the writer never wrote";
    EXPECT_FALSE(LocalBox::open("db", temp.path()).ok());

    writer.kill();
    ::testing::internal::CaptureStdout();  // a cut-off last entry is announced on the console
    auto box = LocalBox::open("db", temp.path());
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(box.ok()) << box.message();
    EXPECT_EQ((*box)->getText("static7"), "static7");
    EXPECT_TRUE((*box)->getText("counter").has_value());
}

}  // namespace
}  // namespace quillmar
