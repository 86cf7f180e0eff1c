#include "probe_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmar::testinstallation {
namespace {

constexpr int kPollIntervalMs = 20;

// The socket address of an IPv4 or IPv6 literal; false for anything else.
bool socketAddress(const std::string& host, int port, sockaddr_storage& address,
                   socklen_t& length) {
    address = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
        return true;
    }
    if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
        return true;
    }
    return false;
}

int bindListener(const std::string& host, int port) {
    sockaddr_storage address;
    socklen_t length = 0;
    if (!socketAddress(host, port, address, length)) {
        return -1;
    }
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (address.ss_family == AF_INET6) {
        // "::" takes IPv4 connections too, as the HTTPS listener on the same address does.
        const int no = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return address.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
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

bool ProbeListener::start(const std::string& host, int port) {
    host_ = host;
    fd_ = bindListener(host_, port);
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
    fd_ = bindListener(host_, port_);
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
