#include "straightforward.h"

#include <png.h>
#include <turbojpeg.h>

#include <QImage>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "imaging/img_compare.h"
#include "imaging/img_optimize.h"

namespace quillmar::bench {
namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> jpegEncode(const QImage& image) {
    tjhandle tj = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                image.height(), TJPF_BGRX, &buffer, &size, TJSAMP_444, 80, TJFLAG_ACCURATEDCT);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(tj);
    return out;
}

// Decodes a PNG or JPEG from its bytes into B,G,R,A; false when it is neither.
bool plainDecode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& px, int& w,
                 int& h) {
    if (file.size() > 3 && file[0] == 0xFF && file[1] == 0xD8) {
        tjhandle tj = tjInitDecompress();
        int sub = 0;
        int space = 0;
        tjDecompressHeader3(tj, file.data(), file.size(), &w, &h, &sub, &space);
        px.resize(static_cast<std::size_t>(w) * h * 4);
        tjDecompress2(tj, file.data(), file.size(), px.data(), w, w * 4, h, TJPF_BGRA,
                      TJFLAG_ACCURATEDCT);
        tjDestroy(tj);
        return true;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    px.resize(PNG_IMAGE_SIZE(image));
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, px.data(), 0, nullptr) != 0;
}

}  // namespace

std::vector<std::uint8_t> libpngEncode(const std::vector<std::uint8_t>& bgra, int width,
                                       int height) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(width) * height * 4 + static_cast<std::size_t>(height) +
                4096 + static_cast<std::size_t>(width) * height * 4 / 65535 * 5);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed");
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 0);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    // One IDAT: the compression buffer holds the whole stream.
    png_set_compression_buffer_size(png, static_cast<png_size_t>(width) * height * 4 +
                                             static_cast<png_size_t>(height) * 2 + 1024 * 1024);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, bgra.data() + static_cast<std::size_t>(y) * width * 4);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

PlainResult plainCycle(const std::vector<std::uint8_t>& bgra, int width, int height,
                       const std::filesystem::path& dir) {
    const std::vector<std::uint8_t> png = libpngEncode(bgra, width, height);
    writeFile(dir / "original.png", png);
    std::vector<std::uint8_t> processed = png;
    if (width > kScaledWidth) {
        const QImage capture(bgra.data(), width, height, width * 4, QImage::Format_ARGB32);
        const QImage scaled = capture.scaled(kScaledWidth, scaledHeight(width, height),
                                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        processed = jpegEncode(scaled);
    }
    PlainResult result;
    if (std::filesystem::exists(dir / "saved.png")) {
        std::vector<std::uint8_t> previous;
        std::vector<std::uint8_t> current;
        int pw = 0, ph = 0, cw = 0, ch = 0;
        const bool a = plainDecode(readFile(dir / "saved.png"), previous, pw, ph);
        const bool b = plainDecode(processed, current, cw, ch);
        result.compared = true;
        result.difference = !a || !b || pw != cw || ph != ch
                                ? kIncomparable
                                : compareBgraPlain(BgraView{previous.data(), pw, ph, pw * 4u},
                                                   BgraView{current.data(), cw, ch, cw * 4u});
    }
    writeFile(dir / "saved.png", processed);
    return result;
}

}  // namespace quillmar::bench
