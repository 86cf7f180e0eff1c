// quillmar-e2e-xtool: what the end-to-end tests need from the X server beyond xdotool.
//   snap FILE [X Y W H]   PNG of the root window, or of a rectangle of it
//   geometry TITLE        "x y w h" of the topmost viewable top-level window titled TITLE
//   minsize TITLE         "w h", the smallest size its WM_NORMAL_HINTS allow (exit 1 if none)
//   id TITLE              its window id, for xdotool
//   count TITLE           how many viewable top-level windows carry TITLE
//   close TITLE           WM_DELETE_WINDOW to that window, as a window manager's close button
//   backdrop [N]          paints a gradient with text as the root window's background; variant N
//                         (a number, 0 by default) differs from N-1 almost everywhere
//   clipboard             prints the CLIPBOARD selection as UTF-8 (exit 1 if nobody owns it)
// Exit codes: 0 done, 1 no such window, 2 wrong usage, 3 X or file error (text on stderr).
// No window manager runs under the tests' Xvfb, so top-level windows are the root's children.

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

enum ExitCode { kDone = 0, kNoWindow = 1, kUsage = 2, kFailure = 3 };

constexpr const char* kUsageText =
    "Usage: quillmar-e2e-xtool snap FILE [X Y W H] | geometry TITLE | minsize TITLE |\n"
    "       id TITLE | count TITLE | close TITLE | backdrop [N] | clipboard\n";

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> owned(T* reply) {
    return XcbReply<T>(reply, &std::free);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "quillmar-e2e-xtool: %s\n", message.c_str());
    return kFailure;
}

struct Display {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;

    Display() {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection) != 0) {
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
            xcb_screen_next(&it);
        }
        screen = it.rem > 0 ? it.data : nullptr;
    }
    ~Display() { xcb_disconnect(connection); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return screen != nullptr; }
    xcb_window_t root() const { return screen->root; }

    xcb_atom_t atom(const char* name) const {
        auto reply = owned(xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
};

// Requests still unread when a client disconnects may be dropped: wait until the server has
// handled everything sent before.
bool roundTrip(const Display& display) {
    auto reply = owned(xcb_get_input_focus_reply(display.connection,
                                                 xcb_get_input_focus(display.connection), nullptr));
    return reply != nullptr;
}

std::optional<std::string> textProperty(const Display& display, xcb_window_t window,
                                        xcb_atom_t property, xcb_atom_t type) {
    auto reply = owned(xcb_get_property_reply(
        display.connection,
        xcb_get_property(display.connection, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(data, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

// _NET_WM_NAME as Qt sets it, else the plain WM_NAME.
std::string windowTitle(const Display& display, xcb_window_t window) {
    if (auto title = textProperty(display, window, display.atom("_NET_WM_NAME"),
                                  display.atom("UTF8_STRING"))) {
        return *title;
    }
    return textProperty(display, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING).value_or("");
}

bool isViewable(const Display& display, xcb_window_t window) {
    auto reply = owned(xcb_get_window_attributes_reply(
        display.connection, xcb_get_window_attributes(display.connection, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Viewable top-level windows titled `title`, bottom to top in stacking order.
std::vector<xcb_window_t> windowsTitled(const Display& display, const std::string& title) {
    auto tree = owned(xcb_query_tree_reply(
        display.connection, xcb_query_tree(display.connection, display.root()), nullptr));
    std::vector<xcb_window_t> found;
    if (!tree) {
        return found;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        if (isViewable(display, children[i]) && windowTitle(display, children[i]) == title) {
            found.push_back(children[i]);
        }
    }
    return found;
}

std::optional<xcb_window_t> topmostTitled(const Display& display, const std::string& title) {
    const std::vector<xcb_window_t> windows = windowsTitled(display, title);
    if (windows.empty()) {
        return std::nullopt;
    }
    return windows.back();
}

int printGeometry(const Display& display, xcb_window_t window) {
    auto geometry = owned(xcb_get_geometry_reply(
        display.connection, xcb_get_geometry(display.connection, window), nullptr));
    auto origin = owned(xcb_translate_coordinates_reply(
        display.connection,
        xcb_translate_coordinates(display.connection, window, display.root(), 0, 0), nullptr));
    if (!geometry || !origin) {
        return fail("the window went away");
    }
    std::printf("%d %d %d %d\n", origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    return kDone;
}

// WM_NORMAL_HINTS is an array of 32-bit values: flags, four obsolete ones, then the minimum width
// and height, which count when the flags hold PMinSize.
int printMinimumSize(const Display& display, xcb_window_t window) {
    constexpr uint32_t kMinSizeFlag = 1u << 4;
    auto reply = owned(xcb_get_property_reply(
        display.connection,
        xcb_get_property(display.connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                         XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 7 * 4) {
        return kNoWindow;
    }
    const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    if ((hints[0] & kMinSizeFlag) == 0) {
        return kNoWindow;
    }
    std::printf("%u %u\n", hints[5], hints[6]);
    return kDone;
}

int sendDeleteWindow(const Display& display, xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = display.atom("WM_PROTOCOLS");
    event.data.data32[0] = display.atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // No event mask: the message goes to the client that created the window.
    xcb_send_event(display.connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    return roundTrip(display) ? kDone : fail("the X server did not answer");
}

int windowCommand(const std::string& command, const std::string& title) {
    const Display display;
    if (!display.ok()) {
        return fail("cannot connect to the X server");
    }
    if (command == "count") {
        std::printf("%zu\n", windowsTitled(display, title).size());
        return kDone;
    }
    const std::optional<xcb_window_t> window = topmostTitled(display, title);
    if (!window) {
        return kNoWindow;
    }
    if (command == "id") {
        std::printf("%u\n", *window);
        return kDone;
    }
    if (command == "geometry") {
        return printGeometry(display, *window);
    }
    if (command == "minsize") {
        return printMinimumSize(display, *window);
    }
    return sendDeleteWindow(display, *window);
}

// The server's 32-bit-per-pixel layout for depth 24, in which both commands move pixels.
bool hasLittleEndianRgb32(const Display& display) {
    const xcb_setup_t* setup = xcb_get_setup(display.connection);
    if (display.screen->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return false;
    }
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == 24) {
            return it.data->bits_per_pixel == 32;
        }
    }
    return false;
}

int snap(const std::string& file, std::optional<QRect> area) {
    const Display display;
    if (!display.ok()) {
        return fail("cannot connect to the X server");
    }
    if (!hasLittleEndianRgb32(display)) {
        return fail("the root window is not 24-bit colour in 32-bit little-endian pixels");
    }
    const QRect rect = area.value_or(
        QRect(0, 0, display.screen->width_in_pixels, display.screen->height_in_pixels));
    xcb_generic_error_t* error = nullptr;
    auto image = owned(xcb_get_image_reply(
        display.connection,
        xcb_get_image(display.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, display.root(),
                      static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                      static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()),
                      ~0u),
        &error));
    if (!image) {
        std::free(error);
        return fail("GetImage failed (is the rectangle inside the screen?)");
    }
    const QImage pixels(xcb_get_image_data(image.get()), rect.width(), rect.height(),
                        rect.width() * 4, QImage::Format_RGB32);
    if (!pixels.save(QString::fromLocal8Bit(file.c_str()), "PNG")) {
        return fail("could not write " + file);
    }
    return kDone;
}

// `variant` 0 is the plain picture; others move the gradient's middle and number the text, so
// that consecutive variants differ almost everywhere, as a busy screen does.
QImage backdropPicture(QSize size, int variant) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0.0, QColor(0x1A, 0x23, 0x7E));
    gradient.setColorAt(0.5 + 0.04 * (variant % 5), QColor(0x00, 0x89, 0x7B));
    gradient.setColorAt(1.0, QColor(0xFF, 0xA0, 0x00));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(QColor(0xFF, 0xFF, 0xFF, 0x40));
    for (int x = 0; x < size.width(); x += 80) {
        painter.drawLine(x, 0, x, size.height());
    }
    for (int y = 0; y < size.height(); y += 80) {
        painter.drawLine(0, y, size.width(), y);
    }
    QFont font = painter.font();
    font.setPixelSize(size.height() / 8);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString text = QStringLiteral("Quillmar test desktop");
    painter.drawText(QRect(0, 0, size.width(), size.height() / 3), Qt::AlignCenter,
                     variant == 0 ? text : text + u' ' + QString::number(variant));
    return picture;
}

// Sent in strips: a request without the big-requests extension carries at most 256 KiB.
void putImage(const Display& display, xcb_pixmap_t pixmap, const QImage& picture) {
    const xcb_gcontext_t gc = xcb_generate_id(display.connection);
    xcb_create_gc(display.connection, gc, pixmap, 0, nullptr);
    const int rowBytes = picture.width() * 4;
    const int rowsPerStrip = std::max(1, (200 * 1024) / rowBytes);
    for (int y = 0; y < picture.height(); y += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, picture.height() - y);
        xcb_put_image(display.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                      static_cast<uint16_t>(picture.width()), static_cast<uint16_t>(rows), 0,
                      static_cast<int16_t>(y), 0, 24, static_cast<uint32_t>(rows * rowBytes),
                      picture.constScanLine(y));
    }
    xcb_free_gc(display.connection, gc);
}

// The root keeps its background after this process ends, as with xsetroot.
int backdrop(int argc, char** argv, int variant) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QGuiApplication application(argc, argv);  // for fonts
    const Display display;
    if (!display.ok()) {
        return fail("cannot connect to the X server");
    }
    if (!hasLittleEndianRgb32(display)) {
        return fail("the root window is not 24-bit colour in 32-bit little-endian pixels");
    }
    const QSize size(display.screen->width_in_pixels, display.screen->height_in_pixels);
    const QImage picture = backdropPicture(size, variant);
    const xcb_pixmap_t pixmap = xcb_generate_id(display.connection);
    xcb_create_pixmap(display.connection, 24, pixmap, display.root(),
                      static_cast<uint16_t>(size.width()), static_cast<uint16_t>(size.height()));
    putImage(display, pixmap, picture);
    const uint32_t background = pixmap;
    xcb_change_window_attributes(display.connection, display.root(), XCB_CW_BACK_PIXMAP,
                                 &background);
    xcb_clear_area(display.connection, 0, display.root(), 0, 0, 0, 0);
    xcb_free_pixmap(display.connection, pixmap);
    return roundTrip(display) ? kDone : fail("the X server did not answer");
}

std::optional<QRect> rectangleArguments(char** argv) {
    int values[4];
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        const long value = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || value < 0 || value > 32767) {
            return std::nullopt;
        }
        values[i] = static_cast<int>(value);
    }
    if (values[2] == 0 || values[3] == 0) {
        return std::nullopt;
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

int usage() {
    std::fputs(kUsageText, stderr);
    return kUsage;
}

// Asks the CLIPBOARD owner for UTF8_STRING into a property of a window of ours and prints what
// arrives (texts of a few kB: no INCR transfers).
int clipboard() {
    const Display display;
    if (!display.ok()) {
        return fail("cannot open the display");
    }
    xcb_connection_t* c = display.connection;
    const xcb_atom_t selection = display.atom("CLIPBOARD");
    const xcb_atom_t utf8 = display.atom("UTF8_STRING");
    const xcb_atom_t property = display.atom("QUILLMAR_CLIPBOARD");
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, display.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_convert_selection(c, window, selection, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    for (;;) {
        auto event = owned(xcb_wait_for_event(c));
        if (!event) {
            return fail("the X connection ended");
        }
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) {
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->property == XCB_ATOM_NONE) {
            return kNoWindow;
        }
        auto reply = owned(xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
            nullptr));
        if (!reply) {
            return fail("cannot read the selection");
        }
        std::fwrite(xcb_get_property_value(reply.get()), 1,
                    static_cast<size_t>(xcb_get_property_value_length(reply.get())), stdout);
        return kDone;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "snap" && (argc == 3 || argc == 7)) {
        std::optional<QRect> area;
        if (argc == 7) {
            area = rectangleArguments(argv + 3);
            if (!area) {
                return usage();
            }
        }
        return snap(argv[2], area);
    }
    if ((command == "geometry" || command == "minsize" || command == "id" || command == "count" ||
         command == "close") &&
        argc == 3) {
        return windowCommand(command, argv[2]);
    }
    if (command == "backdrop" && (argc == 2 || argc == 3)) {
        int variant = 0;
        if (argc == 3) {
            char* end = nullptr;
            const long value = std::strtol(argv[2], &end, 10);
            if (end == argv[2] || *end != '\0' || value < 0 || value > 1'000'000) {
                return usage();
            }
            variant = static_cast<int>(value);
        }
        return backdrop(argc, argv, variant);
    }
    if (command == "clipboard" && argc == 2) {
        return clipboard();
    }
    return usage();
}
