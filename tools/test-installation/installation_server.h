#pragma once
// The HTTPS side of the test installation: the installation API, the photo, the download page,
// the control routes, the injected faults and the request log.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "installation_config.h"
#include "probe_listener.h"

namespace quillmar::testinstallation {

class InstallationServer {
public:
    InstallationServer(std::filesystem::path dir, InstallationConfig config, ProbeListener& probe);
    ~InstallationServer();
    InstallationServer(const InstallationServer&) = delete;
    InstallationServer& operator=(const InstallationServer&) = delete;

    // Loads the certificate and binds host:port (host an IPv4 or IPv6 literal; port 0: a free
    // port).
    bool bind(const std::string& certFile, const std::string& keyFile, const std::string& host,
              int port, std::string& error);
    int port() const { return port_; }

    // Serves until stop() is called.
    void serve();
    void stop();

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void handleControl(const httplib::Request& request, httplib::Response& response);
    void route(const httplib::Request& request, const InstallationConfig& config,
               httplib::Response& response);
    void checkUser(const httplib::Request& request, const InstallationConfig& config,
                   httplib::Response& response);
    void addScreenShot(const httplib::Request& request, const InstallationConfig& config,
                       httplib::Response& response);
    void storeScreenshot(const std::string& crmid, const std::string* afk, const std::string* file);
    void writeLog(const httplib::Request& request);
    // Writes an answer with one header line of `bytes` bytes itself, then shuts the connection.
    void sendLongHeader(const httplib::Request& request, std::int64_t bytes);
    // Sends the answer's body through a content provider, for the faults that shape the transfer:
    // a generated body, chunked coding, a trickle or a cut.
    void streamBody(const httplib::Request& request, const Fault& fault,
                    httplib::Response& response);
    // Waits up to delayMs; false when the client hung up or the server is stopping first.
    bool waitUnlessPeerLeft(const httplib::Request& request, int delayMs);
    bool sleepUnlessStopping(int ms);
    std::shared_ptr<const InstallationConfig> currentConfig();

    std::filesystem::path dir_;
    ProbeListener& probe_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::mutex configMutex_;
    std::shared_ptr<const InstallationConfig> config_;
    std::mutex logMutex_;
    std::FILE* log_ = nullptr;
    std::atomic<int> screenshotSequence_{0};
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
};

}  // namespace quillmar::testinstallation
