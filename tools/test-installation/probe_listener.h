#pragma once
// A plain TCP listener that accepts connections and closes them at once: the client's
// reachability probe. It listens on the installation's own address (127.0.0.1 unless --host
// says otherwise). While closed, connections to its port are refused.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quillmar::testinstallation {

class ProbeListener {
public:
    ProbeListener() = default;
    ProbeListener(const ProbeListener&) = delete;
    ProbeListener& operator=(const ProbeListener&) = delete;
    ~ProbeListener();

    // Binds host (an IPv4 or IPv6 literal) and port (0: a free one) and starts accepting. False
    // when the address cannot be bound.
    bool start(const std::string& host, int port);
    int port() const { return port_; }

    // Opens or closes the listening socket on the same port; returns once it has happened.
    bool setOpen(bool open);

private:
    void run();
    bool openSocket();
    void closeSocket();
    void acceptPending();

    std::string host_;
    int port_ = 0;
    int fd_ = -1;  // touched only by the thread running run() once started
    std::mutex mutex_;
    std::condition_variable changed_;
    bool wantOpen_ = true;
    bool isOpen_ = false;
    bool lastChangeOk_ = true;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quillmar::testinstallation
