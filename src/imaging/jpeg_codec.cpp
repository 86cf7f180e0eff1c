#include "imaging/jpeg_codec.h"

#include <turbojpeg.h>
// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <string>

#include "imaging/image_decoder.h"

namespace quillmar {
namespace {

struct TjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// One handle per thread: handles are not thread-safe, and making one per call costs more than a
// small image's decoding.
tjhandle decompressor() {
    thread_local TjHandle handle(tjInitDecompress());
    return handle.get();
}

std::string tjMessage(tjhandle handle) {
    return tjGetErrorStr2(handle);
}

// Generous: 4:2:0 with one-bit codes for every block's DC and end of block gives about 341.
constexpr unsigned long long kMaxJpegPixelsPerByte = 2048;

// The encoder goes through the libjpeg API rather than TurboJPEG's: TurboJPEG takes progressive,
// arithmetic, restart and optimised-table settings from the environment (TJ_PROGRESSIVE, ...),
// which would let a user's environment change what the installation receives. Here every setting
// is fixed: baseline, the standard Huffman tables, 4:4:4, quality 80, accurate integer DCT.

// libjpeg reports a fatal error by calling error_exit, which must not return.
struct ErrorManager {
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

extern "C" void onLibjpegError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Writes into a vector whose memory is kept between calls; it grows when an image needs more.
class VectorDestination {
public:
    explicit VectorDestination(std::vector<std::uint8_t>& out) : out_(out) {
        holder_.manager.init_destination = &VectorDestination::init;
        holder_.manager.empty_output_buffer = &VectorDestination::grow;
        holder_.manager.term_destination = &VectorDestination::term;
        holder_.self = this;
    }
    VectorDestination(const VectorDestination&) = delete;
    VectorDestination& operator=(const VectorDestination&) = delete;

    void attach(jpeg_compress_struct& encoder) { encoder.dest = &holder_.manager; }
    std::size_t written() const { return written_; }

private:
    static constexpr std::size_t kInitialBytes = 64 * 1024;

    // The manager comes first, so the pointer libjpeg holds leads back to its owner.
    struct Holder {
        jpeg_destination_mgr manager;
        VectorDestination* self;
    };

    static VectorDestination& of(j_compress_ptr encoder) {
        return *reinterpret_cast<Holder*>(encoder->dest)->self;
    }
    static void init(j_compress_ptr encoder) {
        VectorDestination& self = of(encoder);
        self.out_.resize(std::max({self.out_.size(), self.out_.capacity(), kInitialBytes}));
        self.holder_.manager.next_output_byte = self.out_.data();
        self.holder_.manager.free_in_buffer = self.out_.size();
    }
    static boolean grow(j_compress_ptr encoder) {
        VectorDestination& self = of(encoder);
        const std::size_t used = self.out_.size();
        self.out_.resize(used * 2);
        self.holder_.manager.next_output_byte = self.out_.data() + used;
        self.holder_.manager.free_in_buffer = self.out_.size() - used;
        return TRUE;
    }
    static void term(j_compress_ptr encoder) {
        VectorDestination& self = of(encoder);
        self.written_ = self.out_.size() - self.holder_.manager.free_in_buffer;
    }

    std::vector<std::uint8_t>& out_;
    Holder holder_{};
    std::size_t written_ = 0;
};

// Rows for the encoder: straight from an image, or a few at a time from a JpegRowSource into a
// small buffer. Made before the compression starts, so libjpeg's longjmp never crosses it.
class RowFeed {
public:
    static constexpr int kBatchRows = 16;

    explicit RowFeed(const BgraView& pixels) : pixels_(&pixels) {}
    RowFeed(int width, const JpegRowSource& source)
        : source_(&source), batch_(static_cast<std::size_t>(width) * 4 * kBatchRows) {
        for (int i = 0; i < kBatchRows; ++i) {
            rows_[i] = batch_.data() + static_cast<std::size_t>(i) * width * 4;
        }
    }

    // Row pointers for rows `first`.. (at most kBatchRows, never past `height`); how many.
    int next(JDIMENSION first, JDIMENSION height, JSAMPROW* rows) {
        const int count = static_cast<int>(std::min<JDIMENSION>(kBatchRows, height - first));
        if (pixels_ != nullptr) {
            for (int i = 0; i < count; ++i) {
                rows[i] = const_cast<JSAMPROW>(pixels_->row(static_cast<int>(first) + i));
            }
        } else {
            (*source_)(batch_.data(), count);
            std::copy(rows_, rows_ + count, rows);
        }
        return count;
    }

private:
    const BgraView* pixels_ = nullptr;
    const JpegRowSource* source_ = nullptr;
    std::vector<std::uint8_t> batch_;
    JSAMPROW rows_[kBatchRows] = {};
};

// Everything between setjmp and the end of the compression holds only trivially destructible
// state, so a longjmp out of libjpeg skips no destructor. The row source runs between libjpeg
// calls, never inside one.
bool compressBaseline(jpeg_compress_struct& encoder, ErrorManager& errors,
                      VectorDestination& destination, int width, int height, RowFeed& feed) {
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_create_compress(&encoder);
    destination.attach(encoder);
    encoder.image_width = static_cast<JDIMENSION>(width);
    encoder.image_height = static_cast<JDIMENSION>(height);
    encoder.input_components = 4;
    encoder.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, kJpegQuality, TRUE);
    for (int c = 0; c < encoder.num_components; ++c) {
        encoder.comp_info[c].h_samp_factor = 1;
        encoder.comp_info[c].v_samp_factor = 1;
    }
    encoder.dct_method = JDCT_ISLOW;
    encoder.optimize_coding = FALSE;
    encoder.arith_code = FALSE;
    encoder.restart_interval = 0;
    encoder.restart_in_rows = 0;
    jpeg_start_compress(&encoder, TRUE);
    JSAMPROW rows[RowFeed::kBatchRows];
    while (encoder.next_scanline < encoder.image_height) {
        const int count = feed.next(encoder.next_scanline, encoder.image_height, rows);
        jpeg_write_scanlines(&encoder, rows, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&encoder);
    return true;
}

}  // namespace

namespace {

Status encodeWith(int width, int height, RowFeed& feed, std::vector<std::uint8_t>& out) {
    if (static_cast<long long>(width) * height > kMaxDecodedPixels) {
        return makeError("JPEG: the image is too large");
    }
    jpeg_compress_struct encoder{};
    ErrorManager errors;
    encoder.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onLibjpegError;
    VectorDestination destination(out);
    const bool done = compressBaseline(encoder, errors, destination, width, height, feed);
    jpeg_destroy_compress(&encoder);
    if (!done) {
        return makeError(std::string("JPEG: ") + errors.message);
    }
    out.resize(destination.written());
    return Ok{};
}

}  // namespace

Status encodeJpeg(const BgraView& pixels, std::vector<std::uint8_t>& out) {
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.data == nullptr) {
        return makeError("JPEG: the image has no pixels");
    }
    RowFeed feed(pixels);
    return encodeWith(pixels.width, pixels.height, feed, out);
}

Status encodeJpegRows(int width, int height, const JpegRowSource& source,
                      std::vector<std::uint8_t>& out) {
    if (width <= 0 || height <= 0 || !source) {
        return makeError("JPEG: the image has no pixels");
    }
    if (static_cast<long long>(width) * height > kMaxDecodedPixels) {
        return makeError("JPEG: the image is too large");
    }
    RowFeed feed(width, source);
    return encodeWith(width, height, feed, out);
}

Result<ImageSize> decodeJpeg(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& bgra) {
    tjhandle tj = decompressor();
    if (tj == nullptr) {
        return makeError("JPEG: cannot start the decoder");
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(tj, data.data(), data.size(), &width, &height, &subsampling,
                            &colorspace) != 0) {
        return makeError("JPEG: " + tjMessage(tj));
    }
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxDecodedPixels) {
        return makeError("JPEG: unsupported size " + std::to_string(width) + "x" +
                         std::to_string(height));
    }
    // Every 8 x 8 block costs at least a few bits even when flat, so a stream cannot hold more
    // than a few hundred pixels per byte; a header claiming more is refused before allocating.
    if (static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
        static_cast<unsigned long long>(data.size()) * kMaxJpegPixelsPerByte) {
        return makeError("JPEG: too little image data for its size");
    }
    bgra.resize(bgraByteCount(width, height));
    // Warnings (a truncated stream, for one) count as damage: the pixels would be made up.
    if (tjDecompress2(tj, data.data(), data.size(), bgra.data(), width, width * 4, height,
                      TJPF_BGRA, TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING) != 0) {
        return makeError("JPEG: " + tjMessage(tj));
    }
    return ImageSize{width, height};
}

}  // namespace quillmar
