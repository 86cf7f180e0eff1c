#include "platform/linux/xcb_shm_screen_capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/cpu_meter.h"

namespace quillmar {
namespace {

template <typename T>
struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// Whether the root window's pixels are B,G,R,x in 32 bits, the layout Qt's grab turns into
// Format_RGB32 without conversion.
bool rootIsBgrx(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    if (screen->root_depth != 24 && screen->root_depth != 32) {
        return false;
    }
    bool thirtyTwoBits = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth) {
            thirtyTwoBits = it.data->bits_per_pixel == 32;
        }
    }
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem;
         xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id == screen->root_visual) {
                return thirtyTwoBits && visual.data->red_mask == 0xFF0000 &&
                       visual.data->green_mask == 0xFF00 && visual.data->blue_mask == 0xFF &&
                       setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
            }
        }
    }
    return false;
}

// Copies B,G,R,x pixels and sets every fourth byte to 0xFF. Sixteen bytes at a time where the
// processor has SSE2 (every x86-64 does): the copy then costs about what memcpy does.
void copyOpaque(const std::uint8_t* source, std::uint8_t* target, std::size_t bytes) {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 16 <= bytes; i += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_or_si128(pixels, alpha));
    }
#endif
    for (; i < bytes; i += 4) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, source + i, 4);
        pixel |= 0xFF000000u;
        std::memcpy(target + i, &pixel, 4);
    }
}

}  // namespace

// A connection of its own (Qt's event thread reads Qt's) and one segment, grown as needed and
// kept between grabs: the server has its pages mapped already.
struct XcbShmScreenCapture::Server {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_shm_seg_t segment = 0;
    std::uint8_t* memory = nullptr;
    std::size_t capacity = 0;

    ~Server() {
        release();
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
    }

    void release() {
        if (memory == nullptr) {
            return;
        }
        xcb_shm_detach(connection, segment);
        xcb_flush(connection);
        shmdt(memory);
        memory = nullptr;
        capacity = 0;
    }

    bool reserve(std::size_t bytes) {
        if (bytes <= capacity) {
            return true;
        }
        release();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            return false;
        }
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        segment = xcb_generate_id(connection);
        const xcb_void_cookie_t attach =
            xcb_shm_attach_checked(connection, segment, static_cast<std::uint32_t>(id), 0);
        Reply<xcb_generic_error_t> error(xcb_request_check(connection, attach));
        // Marked for removal once both sides have attached: no segment outlives this process.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            shmdt(address);
            return false;
        }
        memory = static_cast<std::uint8_t*>(address);
        capacity = bytes;
        return true;
    }
};

std::unique_ptr<XcbShmScreenCapture> XcbShmScreenCapture::create() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return nullptr;
    }
    auto server = std::make_unique<Server>();
    int screenNumber = 0;
    server->connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(server->connection) != 0) {
        return nullptr;
    }
    Reply<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(
        server->connection, xcb_shm_query_version(server->connection), nullptr));
    const xcb_setup_t* setup = xcb_get_setup(server->connection);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i) {
        xcb_screen_next(&screens);
    }
    if (!version || screens.rem == 0 || !rootIsBgrx(setup, screens.data)) {
        return nullptr;
    }
    server->root = screens.data->root;
    return std::unique_ptr<XcbShmScreenCapture>(new XcbShmScreenCapture(std::move(server)));
}

XcbShmScreenCapture::XcbShmScreenCapture(std::unique_ptr<Server> server)
    : server_(std::move(server)) {}

XcbShmScreenCapture::~XcbShmScreenCapture() = default;

Result<QSizeF> XcbShmScreenCapture::primaryDisplaySize() {
    return qt_.primaryDisplaySize();
}

void XcbShmScreenCapture::capturePrimary(const QRect& area, Done done) {
    if (std::optional<CaptureFrame> frame = grab(area)) {
        done(ScreenGrab{std::move(frame)});
        return;
    }
    qt_.capturePrimary(area, std::move(done));
}

std::optional<CaptureFrame> XcbShmScreenCapture::grab(const QRect& area) {
    static CpuMeter& meter = cpuMeter("grab");
    const CpuScope cpu(meter);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Under display scaling Qt maps the area to device pixels in ways its grab alone knows.
    if (screen == nullptr || screen->devicePixelRatio() != 1.0 || area.isEmpty()) {
        return std::nullopt;
    }
    const QRect geometry = screen->geometry();
    const QRect onScreen = area.translated(geometry.topLeft());
    if (!geometry.contains(onScreen) || onScreen.width() > 0x7FFF || onScreen.height() > 0x7FFF) {
        return std::nullopt;
    }
    const auto width = static_cast<std::size_t>(onScreen.width());
    const auto height = static_cast<std::size_t>(onScreen.height());
    if (!server_->reserve(width * height * 4)) {
        return std::nullopt;
    }
    xcb_connection_t* c = server_->connection;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, server_->root, static_cast<std::int16_t>(onScreen.x()),
                          static_cast<std::int16_t>(onScreen.y()),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                          ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, server_->segment, 0),
        nullptr));
    if (!reply || reply->size < width * height * 4) {
        return std::nullopt;
    }
    // The fourth byte is padding to the server; Format_RGB32 makes it an opaque alpha.
    // A frame of its own: a cycle holds it for a few seconds and frees it, and nothing of it stays
    // resident between cycles.
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(width * height * 4);
    copyOpaque(server_->memory, pixels->data(), width * height * 4);
    return CaptureFrame{std::move(pixels), onScreen.width(), onScreen.height()};
}

}  // namespace quillmar
