#include "probe_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmar::testinstallation {
namespace {

constexpr int kPollIntervalMs = 20;

int bindListener(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace

ProbeListener::~ProbeListener() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    closeSocket();
}

bool ProbeListener::start(int port) {
    fd_ = bindListener(port);
    if (fd_ < 0) {
        return false;
    }
    port_ = boundPort(fd_);
    isOpen_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

bool ProbeListener::setOpen(bool open) {
    std::unique_lock lock(mutex_);
    wantOpen_ = open;
    changed_.wait(lock, [&] { return isOpen_ == wantOpen_ || !lastChangeOk_; });
    const bool ok = lastChangeOk_;
    lastChangeOk_ = true;
    return ok;
}

bool ProbeListener::openSocket() {
    fd_ = bindListener(port_);
    return fd_ >= 0;
}

void ProbeListener::closeSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void ProbeListener::acceptPending() {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, kPollIntervalMs) > 0 && (entry.revents & POLLIN) != 0) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            ::close(client);
        }
    }
}

// The socket is opened and closed on this thread only, so accept never races a close.
void ProbeListener::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            if (wantOpen_ != isOpen_) {
                if (wantOpen_) {
                    lastChangeOk_ = openSocket();
                    isOpen_ = lastChangeOk_;
                } else {
                    closeSocket();
                    isOpen_ = false;
                }
                changed_.notify_all();
            }
        }
        if (fd_ >= 0) {
            acceptPending();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
        }
    }
}

}  // namespace quillmar::testinstallation
