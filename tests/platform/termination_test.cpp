// SIGTERM, SIGINT and SIGHUP end the event loop through a socket pair that stays this process's
// own: programs the client starts (the browser or viewer behind the URL opener) must not inherit
// it, and a burst of signals must never block the handler.

#include "platform/termination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>

namespace quillmar {
namespace {

// The process's open sockets: descriptor number to the kernel's name of the socket.
std::map<int, std::string> openSockets() {
    std::map<int, std::string> sockets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (target.starts_with("socket:")) {
            sockets.emplace(std::stoi(entry.path().filename().string()), target);
        }
    }
    return sockets;
}

TEST(TerminationRequest, itsSocketsAreClosedOnExecAndNeverBlock) {
    const std::map<int, std::string> before = openSockets();
    quitOnTerminationRequest(*QCoreApplication::instance());
    std::map<int, std::string> added = openSockets();
    std::erase_if(added, [&](const auto& entry) { return before.contains(entry.first); });
    ASSERT_EQ(added.size(), 2U) << "the signal socket pair";
    for (const auto& [descriptor, name] : added) {
        SCOPED_TRACE(name);
        EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_NE(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
    }

    // Still the way out of the event loop, with status 0; a loop that missed the signal ends
    // with 1 after a generous wait.
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

}  // namespace
}  // namespace quillmar
