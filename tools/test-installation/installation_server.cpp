#include "installation_server.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string_view>
#include <thread>
#include <tuple>

#include "form_body.h"

namespace quillmar::testinstallation {
namespace {

// A 2x2 RGB PNG, served as every user's photo.
constexpr unsigned char kPhotoPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD,
    0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x38,
    0x21, 0x67, 0x03, 0x44, 0x0C, 0x10, 0x0A, 0x00, 0x21, 0xF6, 0x04, 0x89, 0x1E, 0x85, 0x3A,
    0xEE, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Bodies up to this size are logged in full.
constexpr std::size_t kLoggedBodyLimit = 64 * 1024;
// Form values longer than this are logged as their length and SHA-256.
constexpr std::size_t kLoggedValueLimit = 4096;
constexpr int kServerThreads = 64;
constexpr int kWaitStepMs = 20;
// Bytes handed to the connection at a time by a streamed body that is not trickled.
constexpr std::size_t kStreamStep = 64 * 1024;

const char* const kJsonType = "application/json; charset=utf-8";

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString sha256Hex(const std::string& bytes) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

QJsonObject headersObject(const httplib::Headers& headers) {
    QJsonObject object;
    for (const auto& [name, value] : headers) {
        const QString key = fromUtf8(name).toLower();
        // httplib files the connection's addresses among the headers.
        if (key == u"remote_addr" || key == u"remote_port" || key == u"local_addr" ||
            key == u"local_port") {
            continue;
        }
        const QString previous = object.value(key).toString();
        object.insert(key, previous.isEmpty() ? fromUtf8(value)
                                              : previous + QStringLiteral(", ") + fromUtf8(value));
    }
    return object;
}

QJsonArray formArray(const FormPairs& pairs) {
    QJsonArray array;
    for (const auto& [key, value] : pairs) {
        const QString shown =
            value.size() <= kLoggedValueLimit
                ? fromUtf8(value)
                : QStringLiteral("[%1 bytes, sha256 %2]").arg(value.size()).arg(sha256Hex(value));
        array.append(QJsonArray{fromUtf8(key), shown});
    }
    return array;
}

bool isFormPost(const httplib::Request& request) {
    return request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) ==
           0;
}

// The application protocols a client offered in its TLS hello (ALPN), kept with its connection so
// that the log shows them: a client may not ask for HTTP/2 behind the tests' back.
int offeredProtocolsIndex() {
    static const int index = SSL_get_ex_new_index(
        0, nullptr, nullptr, nullptr, [](void*, void* data, CRYPTO_EX_DATA*, int, long, void*) {
            delete static_cast<QJsonArray*>(data);
        });
    return index;
}

int recordOfferedProtocols(SSL* ssl, const unsigned char**, unsigned char*, const unsigned char* in,
                           unsigned int length, void*) {
    auto* offered = new QJsonArray;
    for (unsigned int at = 0; at < length;) {
        const unsigned int size = in[at];
        if (at + 1 + size > length) {
            break;
        }
        offered->append(QString::fromLatin1(reinterpret_cast<const char*>(in + at + 1),
                                            static_cast<qsizetype>(size)));
        at += 1 + size;
    }
    delete static_cast<QJsonArray*>(SSL_get_ex_data(ssl, offeredProtocolsIndex()));
    SSL_set_ex_data(ssl, offeredProtocolsIndex(), offered);
    // No protocol is chosen: the connection goes on as HTTP/1.1, the only one served.
    return SSL_TLSEXT_ERR_NOACK;
}

QJsonArray offeredProtocols(const httplib::Request& request) {
    const auto* offered =
        request.ssl != nullptr
            ? static_cast<const QJsonArray*>(SSL_get_ex_data(request.ssl, offeredProtocolsIndex()))
            : nullptr;
    return offered != nullptr ? *offered : QJsonArray();
}

int socketOf(const httplib::Request& request) {
    return request.ssl != nullptr ? SSL_get_fd(request.ssl) : -1;
}

std::string imageExtension(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG")) {
        return "png";
    }
    if (bytes.startsWith("\xFF\xD8\xFF")) {
        return "jpg";
    }
    return "bin";
}

std::string safeName(const std::string& text) {
    std::string out = text.substr(0, 40);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
        '_');
    return out;
}

// Written under a temporary name first, so a watcher never sees a partial file.
void writeFileAtomically(const std::filesystem::path& path, const QByteArray& bytes) {
    const std::filesystem::path partial = path.string() + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.constData(), bytes.size());
    }
    std::error_code ignored;
    std::filesystem::rename(partial, path, ignored);
}

// A streamed body: `start`, then `repeat` over and over, `size` bytes in all.
struct StreamedBody {
    std::string start;
    std::string repeat;
    std::size_t size = 0;

    std::string slice(std::size_t offset, std::size_t length) const {
        std::string out;
        out.reserve(length);
        while (length > 0) {
            std::size_t taken = 0;
            if (offset < start.size()) {
                taken = std::min(length, start.size() - offset);
                out.append(start, offset, taken);
            } else {
                const std::size_t at = (offset - start.size()) % repeat.size();
                taken = std::min(length, repeat.size() - at);
                out.append(repeat, at, taken);
            }
            offset += taken;
            length -= taken;
        }
        return out;
    }
};

// The whole body gzip-compressed, made slice by slice so the plain body is never held at once.
std::string gzipped(const StreamedBody& plain) {
    constexpr std::size_t kSlice = 1024 * 1024;
    z_stream stream{};
    // 15 + 16: the largest window, with a gzip header and trailer.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    std::string out;
    char buffer[64 * 1024];
    for (std::size_t offset = 0; offset <= plain.size; offset += kSlice) {
        std::string slice = plain.slice(offset, std::min(kSlice, plain.size - offset));
        const bool last = offset + kSlice >= plain.size;
        stream.next_in = reinterpret_cast<Bytef*>(slice.data());
        stream.avail_in = static_cast<uInt>(slice.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        if (last) {
            break;
        }
    }
    deflateEnd(&stream);
    return out;
}

// Compressing 100 MB takes a while, and tests send the same body to several routes.
std::string cachedGzip(const StreamedBody& plain) {
    static std::mutex mutex;
    static std::tuple<std::string, std::string, std::size_t> lastPlain;
    static std::string lastGzip;
    std::lock_guard lock(mutex);
    const auto key = std::make_tuple(plain.start, plain.repeat, plain.size);
    if (key != lastPlain || lastGzip.empty()) {
        lastGzip = gzipped(plain);
        lastPlain = key;
    }
    return lastGzip;
}

void answerJson(httplib::Response& response, const QJsonValue& value) {
    response.status = 200;
    response.set_content(jsonText(value), kJsonType);
}

}  // namespace

InstallationServer::InstallationServer(std::filesystem::path dir, InstallationConfig config,
                                       ProbeListener& probe)
    : dir_(std::move(dir)),
      probe_(probe),
      config_(std::make_shared<const InstallationConfig>(std::move(config))) {
    std::filesystem::create_directories(dir_ / "received");
    log_ = std::fopen((dir_ / "log.jsonl").c_str(), "wb");
}

InstallationServer::~InstallationServer() {
    if (log_ != nullptr) {
        std::fclose(log_);
    }
}

bool InstallationServer::bind(const std::string& certFile, const std::string& keyFile,
                              const std::string& host, int port, std::string& error) {
    server_ = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
    if (!server_->is_valid() || log_ == nullptr) {
        error = "cannot load the certificate or open the log";
        return false;
    }
    SSL_CTX_set_alpn_select_cb(server_->ssl_context(), recordOfferedProtocols, nullptr);
    server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // Bodies are read through a content reader: the library's own reading refuses form bodies
    // above 8 KiB (413), and an upload carries a whole image.
    const auto reading = [this](const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader) {
        httplib::Request withBody = request;
        reader([&withBody](const char* data, std::size_t length) {
            withBody.body.append(data, length);
            return true;
        });
        handle(withBody, response);
    };
    server_->Get(".*", handler).Post(".*", reading).Put(".*", reading).Delete(".*", handler);
    server_->Patch(".*", reading).Options(".*", handler);
    if (port == 0) {
        port_ = server_->bind_to_any_port(host.c_str());
    } else if (server_->bind_to_port(host.c_str(), port)) {
        port_ = port;
    } else {
        port_ = -1;
    }
    if (port_ <= 0) {
        error = "cannot bind " + host + " port " + std::to_string(port);
        return false;
    }
    return true;
}

void InstallationServer::serve() {
    server_->listen_after_bind();
}

void InstallationServer::stop() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    server_->stop();
}

std::shared_ptr<const InstallationConfig> InstallationServer::currentConfig() {
    std::lock_guard lock(configMutex_);
    return config_;
}

void InstallationServer::handle(const httplib::Request& request, httplib::Response& response) {
    if (request.path.rfind("/_control/", 0) == 0) {
        handleControl(request, response);
        return;
    }
    writeLog(request);
    const auto config = currentConfig();
    const auto found = config->faults.find(request.path);
    const Fault* fault = found == config->faults.end() ? nullptr : &found->second;
    if (fault != nullptr && fault->delayMs > 0 && !waitUnlessPeerLeft(request, fault->delayMs)) {
        return;
    }
    if (fault != nullptr && fault->headerBytes) {
        sendLongHeader(request, *fault->headerBytes);
        return;
    }
    if (fault != nullptr && fault->close) {
        // Ends the connection before any byte of a reply; httplib's own write then fails.
        ::shutdown(socketOf(request), SHUT_RDWR);
        return;
    }
    if (fault != nullptr && fault->redirect) {
        response.set_redirect(*fault->redirect, fault->redirectStatus);
    } else if (fault != nullptr && fault->replacesAnswer()) {
        response.status = fault->status.value_or(200);
        // A generated body starts with `body`; streamBody makes the rest.
        response.set_content(fault->body.value_or(std::string()), fault->contentType);
    } else {
        route(request, *config, response);
    }
    if (fault != nullptr && fault->streamsBody()) {
        streamBody(request, *fault, response);
    }
}

void InstallationServer::handleControl(const httplib::Request& request,
                                       httplib::Response& response) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
    if (request.method == "PUT" && request.path == "/_control/config") {
        std::string error;
        auto parsed = parseInstallationConfig(QByteArray::fromStdString(request.body), error);
        if (!parsed) {
            response.status = 400;
            response.set_content(error, "text/plain");
            return;
        }
        std::lock_guard lock(configMutex_);
        config_ = std::make_shared<const InstallationConfig>(std::move(*parsed));
    } else if (request.method == "PUT" && request.path == "/_control/probe") {
        if (!probe_.setOpen(document.object().value(QStringLiteral("open")).toBool(true))) {
            response.status = 500;
            response.set_content("cannot reopen the probe port", "text/plain");
            return;
        }
    } else {
        response.status = 404;
        return;
    }
    answerJson(response, QJsonObject{{QStringLiteral("ok"), true}});
}

void InstallationServer::route(const httplib::Request& request, const InstallationConfig& config,
                               httplib::Response& response) {
    const bool post = request.method == "POST";
    if (post && request.path == "/api/quillmar/checkUser") {
        checkUser(request, config, response);
    } else if (post && request.path == "/api/quillmar/addScreenShot") {
        addScreenShot(request, config, response);
    } else if (request.method == "GET" && request.path == "/download/quillmar/") {
        const std::string file = "Quillmar_" + config.version.toStdString() + ".exe";
        response.set_content(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
            "<title>Quillmar</title></head>\n<body><a href=\"/download/"
            "quillmar/" +
                file + "\">" + file + "</a></body></html>\n",
            "text/html; charset=utf-8");
    } else if (request.method == "GET" &&
               std::any_of(config.users.begin(), config.users.end(), [&](const auto& user) {
                   return "/" + user.photoBig.toStdString() == request.path;
               })) {
        response.set_content(reinterpret_cast<const char*>(kPhotoPng), sizeof kPhotoPng,
                             "image/png");
    } else {
        response.status = 404;
        response.set_content("not found", "text/plain");
    }
}

void InstallationServer::checkUser(const httplib::Request& request,
                                   const InstallationConfig& config, httplib::Response& response) {
    const FormPairs form = parseFormBody(request.body);
    const std::string* username = formValue(form, "username");
    const std::string* password = formValue(form, "password");
    for (const InstallationUser& user : config.users) {
        if (username != nullptr && password != nullptr &&
            user.username.toStdString() == *username && user.password.toStdString() == *password) {
            QJsonObject reply = user.replyMembers;
            reply.insert(QStringLiteral("SUCCESS"), QStringLiteral("1"));
            reply.insert(QStringLiteral("PHOTO"),
                         QJsonObject{{QStringLiteral("big"), user.photoBig}});
            answerJson(response, reply);
            return;
        }
    }
    answerJson(response, QJsonObject{{QStringLiteral("SUCCESS"), QStringLiteral("0")}});
}

void InstallationServer::addScreenShot(const httplib::Request& request,
                                       const InstallationConfig& config,
                                       httplib::Response& response) {
    const FormPairs form = parseFormBody(request.body);
    const std::string* crmid = formValue(form, "CRMID");
    storeScreenshot(crmid != nullptr ? *crmid : std::string(), formValue(form, "AFK"),
                    formValue(form, "FILE"));
    answerJson(response, config.screenshotReply);
}

void InstallationServer::storeScreenshot(const std::string& crmid, const std::string* afk,
                                         const std::string* file) {
    const int sequence = ++screenshotSequence_;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%06d", sequence);
    const std::string stem = std::string(prefix) + "_crmid-" + safeName(crmid) + "_afk-" +
                             (afk != nullptr ? safeName(*afk) : std::string("none"));
    QJsonObject sidecar{{QStringLiteral("sequence"), sequence},
                        {QStringLiteral("crmid"), fromUtf8(crmid)},
                        {QStringLiteral("afk"), afk != nullptr ? QJsonValue(fromUtf8(*afk))
                                                               : QJsonValue(QJsonValue::Null)},
                        {QStringLiteral("file"), QJsonValue(QJsonValue::Null)}};
    if (file != nullptr) {
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(*file), QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray bytes = decoded ? *decoded : QByteArray::fromStdString(*file);
        const std::string name = stem + "." + (decoded ? imageExtension(bytes) : "txt");
        writeFileAtomically(dir_ / "received" / name, bytes);
        sidecar.insert(QStringLiteral("file"), fromUtf8(name));
        sidecar.insert(QStringLiteral("fileBytes"), bytes.size());
        sidecar.insert(QStringLiteral("validBase64"), static_cast<bool>(decoded));
    }
    writeFileAtomically(dir_ / "received" / (stem + ".json"),
                        QJsonDocument(sidecar).toJson(QJsonDocument::Compact));
}

void InstallationServer::writeLog(const httplib::Request& request) {
    const std::string& body = request.body;
    QJsonObject line{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("method"), fromUtf8(request.method)},
        {QStringLiteral("path"), fromUtf8(request.path)},
        {QStringLiteral("target"), fromUtf8(request.target)},
        {QStringLiteral("headers"), headersObject(request.headers)},
        {QStringLiteral("body"), fromUtf8(body.substr(0, kLoggedBodyLimit))},
        {QStringLiteral("bodyBytes"), static_cast<qint64>(body.size())},
        {QStringLiteral("bodyTruncated"), body.size() > kLoggedBodyLimit},
        {QStringLiteral("bodySha256"), sha256Hex(body)},
        {QStringLiteral("alpn"), offeredProtocols(request)},
        // The peer tells one connection from the next: a reused connection repeats it.
        {QStringLiteral("remoteAddr"), fromUtf8(request.remote_addr)},
        {QStringLiteral("remotePort"), request.remote_port},
    };
    if (isFormPost(request)) {
        line.insert(QStringLiteral("form"), formArray(parseFormBody(body)));
    }
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::lock_guard lock(logMutex_);
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), log_);
    std::fflush(log_);
}

void InstallationServer::sendLongHeader(const httplib::Request& request, std::int64_t bytes) {
    // The connection is this thread's own while the handler runs.
    SSL* ssl = const_cast<SSL*>(request.ssl);
    const auto write = [ssl](std::string_view data) {
        return ssl != nullptr && SSL_write(ssl, data.data(), static_cast<int>(data.size())) > 0;
    };
    bool ok = write(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
        "X-Padding: ");
    const std::string step(kStreamStep, 'a');
    for (std::int64_t left = bytes; ok && left > 0;
         left -= static_cast<std::int64_t>(kStreamStep)) {
        ok = write(std::string_view(step).substr(
            0, static_cast<std::size_t>(std::min<std::int64_t>(left, kStreamStep))));
    }
    if (ok) {
        write("\r\n\r\n{}");
    }
    // The library's own answer must not follow on this connection.
    ::shutdown(socketOf(request), SHUT_RDWR);
}

void InstallationServer::streamBody(const httplib::Request& request, const Fault& fault,
                                    httplib::Response& response) {
    auto body = std::make_shared<StreamedBody>();
    body->size =
        fault.bodyBytes ? static_cast<std::size_t>(*fault.bodyBytes) : response.body.size();
    body->start = std::move(response.body).substr(0, body->size);
    body->repeat = fault.bodyRepeat;
    response.body.clear();
    if (fault.gzip) {
        body->start = cachedGzip(*body);
        body->size = body->start.size();
        response.set_header("Content-Encoding", "gzip");
    }
    const std::string type = response.get_header_value("Content-Type");
    response.headers.erase("Content-Type");
    const std::size_t end =
        fault.cutAfterBytes ? std::min(body->size, static_cast<std::size_t>(*fault.cutAfterBytes))
                            : body->size;
    const int socket = socketOf(request);
    const int trickleMs = fault.trickleMs;
    // Called with the count of bytes sent so far; false ends the connection.
    auto next = [this, body, end, socket, trickleMs](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= end) {
            // Cut without a TLS close_notify, as a failing network would.
            ::shutdown(socket, SHUT_RDWR);
            return false;
        }
        if (trickleMs > 0 && !sleepUnlessStopping(trickleMs)) {
            return false;
        }
        const std::size_t length = trickleMs > 0 ? 1 : std::min(kStreamStep, end - offset);
        const std::string bytes = body->slice(offset, length);
        return sink.write(bytes.data(), bytes.size());
    };
    if (fault.chunked) {
        response.set_chunked_content_provider(
            type, [body, next](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body->size) {
                    sink.done();
                    return true;
                }
                return next(offset, sink);
            });
    } else {
        response.set_content_provider(
            body->size, type, [next](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                return next(offset, sink);
            });
    }
}

bool InstallationServer::waitUnlessPeerLeft(const httplib::Request& request, int delayMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    pollfd entry{socketOf(request), POLLRDHUP, 0};
    while (std::chrono::steady_clock::now() < end) {
        entry.revents = 0;
        if (entry.fd >= 0 && ::poll(&entry, 1, 0) > 0 &&
            (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            return false;
        }
        if (!sleepUnlessStopping(kWaitStepMs)) {
            return false;
        }
    }
    return true;
}

bool InstallationServer::sleepUnlessStopping(int ms) {
    std::unique_lock lock(stopMutex_);
    return !stopSignal_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

}  // namespace quillmar::testinstallation
