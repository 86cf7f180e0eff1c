/*
 * Starts helper processes with posix_spawn and connects pipes to their standard streams.
 * runProcess reads the child's standard output and standard error together until both close or the
 * deadline passes, and it kills a child that is still running at that point. ChildProcess keeps
 * one pipe into the child and one out of it, and collects output in buffered_ so that readLine can
 * split it into lines. Pipes are made close-on-exec, so the only ends the child keeps are those
 * dup2'd onto 0, 1 and 2. The parent closes its copies of the child's ends, so end-of-file arrives
 * when the child exits. Each child must be reaped exactly once through wait; the destructor kills
 * and reaps any child that was not waited for.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Passed to posix_spawn so that children inherit this process's environment.
extern char** environ;

namespace quillmar::testing {
namespace {

// If pipe2 fails, both ends stay -1, and spawn then leaves that stream as the parent's own.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
};

// An in, out or err value of -1 keeps the parent's stream for that descriptor. Returns -1 when the
// spawn fails.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, 2);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path to the executable.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A child ended by a signal, such as the SIGKILL from kill(), counts as -1.
int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int waitFor(pid_t pid) {
    int status = 0;
    // Retries when a signal interrupts waitpid; any other error leaves status at 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return exitCodeOf(status);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    Pipe out;
    Pipe err;
    ProcessResult result;
    // Standard input stays the test's own.
    const pid_t pid = spawn(argv, -1, out.write, err.write);
    ::close(out.write);
    ::close(err.write);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // poll waits at most 100 ms, so the deadline is checked even when the child writes nothing.
    while (pid > 0 && open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            // A read error other than EINTR is handled like end-of-file, so a broken stream cannot
            // keep the loop running until the deadline.
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0)
            ::close(fd.fd);
    }
    if (pid <= 0)
        return result;
    // A stream still open here means the deadline passed. The child is killed so that waitFor does
    // not block.
    if (open > 0)
        ::kill(pid, SIGKILL);
    result.exitCode = waitFor(pid);
    // A timed-out run reports -1 even when the kill raced with a normal exit.
    if (open > 0)
        result.exitCode = -1;
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    Pipe in;
    Pipe out;
    // Standard error is inherited, so the child's diagnostics show up in the test's output.
    pid_ = spawn(argv, in.read, out.write, -1);
    ::close(in.read);
    ::close(out.write);
    in_ = in.write;
    out_ = out.read;
}

// A child that was never waited for is killed and reaped, so it does not outlive the test.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !waited_) {
        kill();
        wait();
    }
    if (in_ >= 0)
        ::close(in_);
    if (out_ >= 0)
        ::close(out_);
}

void ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(in_, text.data(), text.size());
}

// Closing the pipe gives the child end-of-file on its standard input; in hold mode the writer then
// returns 0.
void ChildProcess::closeInput() {
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
}

// Returns false on timeout, end-of-file or a read error alike, so callers cannot tell these apart.
bool ChildProcess::fill(std::chrono::milliseconds timeout) {
    pollfd fd{out_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0)
        return false;
    buffered_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// A single deadline covers every fill, so several partial reads still finish within the timeout.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // If output ends without a final newline, that partial line stays in buffered_, and
        // readRest returns it.
        if (left.count() <= 0 || !fill(left))
            return std::nullopt;
    }
}

std::string ChildProcess::readRest() {
    // Stops at end-of-file, which follows a kill, or after 60 s with no data.
    while (fill(std::chrono::seconds(60))) {
    }
    std::string rest;
    rest.swap(buffered_);
    return rest;
}

void ChildProcess::kill() {
    // After wait, the pid may already belong to another process, so it is never signalled again.
    if (pid_ > 0 && !waited_)
        ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
    // Later calls return the stored code without calling waitpid again.
    if (pid_ > 0 && !waited_) {
        exitCode_ = waitFor(pid_);
        waited_ = true;
    }
    return exitCode_;
}

}  // namespace quillmar::testing
