#pragma once
// Real child processes for the storage tests (POSIX): run to completion with captured output,
// or keep running with a pipe to its standard input and one from its standard output.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::testing {

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs to completion; a process still running after `timeout` is killed (exitCode -1).
ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void writeLine(const std::string& line);
    void closeInput();
    // The next line of its standard output, or nothing at its end or after `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Everything it writes until it closes its output.
    std::string readRest();
    void kill();
    // Exit code after the process ended; -1 when it did not exit normally.
    int wait();

private:
    bool fill(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
    bool waited_ = false;
    int exitCode_ = -1;
};

}  // namespace quillmar::testing
