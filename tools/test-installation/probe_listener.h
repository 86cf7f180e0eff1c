#pragma once
// A plain TCP listener on 127.0.0.1 that accepts connections and closes them at once: the
// client's reachability probe. While closed, connections to its port are refused.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillmar::testinstallation {

class ProbeListener {
public:
    ProbeListener() = default;
    ProbeListener(const ProbeListener&) = delete;
    ProbeListener& operator=(const ProbeListener&) = delete;
    ~ProbeListener();

    // Binds port (0: a free one) and starts accepting. False when the port cannot be bound.
    bool start(int port);
    int port() const { return port_; }

    // Opens or closes the listening socket on the same port; returns once it has happened.
    bool setOpen(bool open);

private:
    void run();
    bool openSocket();
    void closeSocket();
    void acceptPending();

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
