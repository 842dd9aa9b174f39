// JPEG XL through libjxl: still images and animations (each frame composed
// onto the canvas by the library), turned upright by the library, with the
// colour space of the decoded samples as an ICC profile.

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/platform/format_decoder.h"
#include "engine/platform/format_libraries.h"
#include "engine/platform/pixel_memory.h"

namespace orra {

namespace {

// libjxl, loaded by createJxlDecoder before any decoder exists.
const JxlLibrary& lib() { return *jxlLibrary(nullptr); }

// Decodes frames on request with one long-lived libjxl decoder that only moves forward. open runs
// a throwaway decoder over the headers to fill info_, the upright size, the frame count and the
// delays. decode then skips ahead to the frame asked for, and rebuilds the decoder when asked for
// an earlier frame or after a failure.
class JxlImageDecoder final : public FormatDecoder {
public:
    ~JxlImageDecoder() override {
        if (dec_) lib().JxlDecoderDestroy(dec_);
        if (runner_) lib().JxlThreadParallelRunnerDestroy(runner_);
    }

    // data_ is kept for the object's lifetime because every decoder made here, including the ones
    // in restart and exif, reads its input straight from these bytes.
    bool open(QByteArray data, int maxSide, long long maxBytes, std::string* error) {
        data_ = std::move(data);
        // Read the header and the frame headers only: without the image
        // events the library skips the pixel data.
        JxlDecoder* scan = lib().JxlDecoderCreate(nullptr);
        if (!scan) return fail(error, "JPEG XL: out of memory");
        bool ok = scanFrames(scan, maxSide, maxBytes, error);
        lib().JxlDecoderDestroy(scan);
        if (!ok) return false;
        // hardware_concurrency may report 0, so the count is clamped to 1..4: 0 gives 1, 16 gives
        // 4.
        const size_t threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
        // A null runner is allowed: restart then sets no parallel runner at all.
        runner_ = lib().JxlThreadParallelRunnerCreate(nullptr, threads);
        return true;
    }

    const char* format() const override { return "jxl"; }
    int count() const override { return count_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // Seconds, from scanFrames; -1 for a still image or an index without a frame header.
    double frameDelay(int index) const override {
        if (!info_.have_animation || index < 0 || size_t(index) >= delays_.size()) return -1;
        return delays_[size_t(index)];
    }

    bool decode(int index, QImage* out, ColorInfo* color, std::string* error) override {
        if (index < 0 || index >= count_) return fail(error, "JPEG XL: no such image");
        // broken sets next_ to INT32_MAX, so after any failure every index is below next_ and the
        // decoder is rebuilt.
        if (!dec_ || index < next_) {
            if (!restart()) return fail(error, "JPEG XL: out of memory");
        }
        // For example, with next_ at 2 and index 5, three frames are skipped.
        if (index > next_) lib().JxlDecoderSkipFrames(dec_, size_t(index - next_));
        next_ = index;
        const bool deep = info_.bits_per_sample > 8;
        // Four interleaved channels in R, G, B, A order with no row alignment, which is the byte
        // layout of Format_RGBA8888 and Format_RGBA64.
        const JxlPixelFormat format = {4, deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                                       JXL_NATIVE_ENDIAN, 0};
        QImage img;
        for (;;) {
            const JxlDecoderStatus status = lib().JxlDecoderProcessInput(dec_);
            switch (status) {
                // Arrives before the frame's pixels, so color_ is set by the time the image is
                // handed out.
                case JXL_DEC_COLOR_ENCODING:
                    readColor();
                    break;
                case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                    size_t need = 0;
                    if (lib().JxlDecoderImageOutBufferSize(dec_, &format, &need) != JXL_DEC_SUCCESS)
                        return broken(error, "JPEG XL: invalid or truncated data");
                    img = deep ? QImage(width_, height_, QImage::Format_RGBA64) : allocate8();
                    if (img.isNull()) return broken(error, "JPEG XL: out of memory");
                    // The library writes rows back to back, so the QImage must have no row
                    // padding. For example, width 3 at 8 bits needs 12-byte rows and, with height
                    // 2, exactly 24 bytes.
                    if (size_t(img.sizeInBytes()) != need ||
                        size_t(img.bytesPerLine()) * size_t(height_) != need)
                        return broken(error, "JPEG XL: unexpected image size");
                    if (lib().JxlDecoderSetImageOutBuffer(dec_, &format, img.bits(), need) !=
                        JXL_DEC_SUCCESS)
                        return broken(error, "JPEG XL: invalid or truncated data");
                    break;
                }
                case JXL_DEC_FULL_IMAGE:
                    if (img.isNull()) return broken(error, "JPEG XL: invalid or truncated data");
                    // The decoder now sits at the next frame, so asking for index next_ continues
                    // without a restart.
                    ++next_;
                    // 8-bit frames become ARGB32, or RGB32 when the image has no alpha bits; deep
                    // frames stay RGBA64.
                    if (!deep)
                        img.convertTo(info_.alpha_bits ? QImage::Format_ARGB32
                                                       : QImage::Format_RGB32);
                    *out = std::move(img);
                    if (color) *color = color_;
                    return true;
                // Input was closed in restart, so a need for more input means the data ends early.
                case JXL_DEC_NEED_MORE_INPUT:
                    return broken(error, "JPEG XL: the file is cut short");
                // The decoder finished before reaching the requested frame, which scanFrames
                // counted.
                case JXL_DEC_SUCCESS:
                    return broken(error, "JPEG XL: fewer frames than announced");
                case JXL_DEC_ERROR:
                    // A refusal from runCancellable surfaces here as a decoder error, so the
                    // cancel flag tells the two messages apart.
                    return broken(error, isCancelled() ? "JPEG XL: decoding stopped"
                                                       : "JPEG XL: invalid or truncated data");
                // Any other status is not an event this code handles; the loop keeps processing.
                default:
                    break;
            }
        }
    }

    // The "Exif" box of the container, decompressed when stored with Brotli
    // ("brob"). A bare codestream has no boxes.
    std::string exif() override {
        // A separate decoder, so the frame position of dec_ is not disturbed.
        JxlDecoder* scan = lib().JxlDecoderCreate(nullptr);
        if (!scan) return {};
        std::string block;
        bool inExif = false;
        size_t filled = 0;
        // No photo's EXIF comes near this; a larger box is not read.
        constexpr size_t kMaxBox = 64u << 20;
        // Releasing returns how many bytes of the buffer are still unused. For example, a
        // 4096-byte block with 1000 bytes left gives filled = 3096.
        const auto release = [&] {
            if (!inExif) return;
            const size_t left = lib().JxlDecoderReleaseBoxBuffer(scan);
            filled = block.size() - left;
        };
        if (lib().JxlDecoderSubscribeEvents(scan, JXL_DEC_BOX) == JXL_DEC_SUCCESS &&
            lib().JxlDecoderSetDecompressBoxes(scan, JXL_TRUE) == JXL_DEC_SUCCESS &&
            lib().JxlDecoderSetInput(scan, reinterpret_cast<const uint8_t*>(data_.constData()),
                                     size_t(data_.size())) == JXL_DEC_SUCCESS) {
            lib().JxlDecoderCloseInput(scan);
            bool done = false;
            while (!done) {
                switch (lib().JxlDecoderProcessInput(scan)) {
                    case JXL_DEC_BOX: {
                        release();
                        if (inExif) {  // the Exif box ended where the next begins
                            done = true;
                            break;
                        }
                        JxlBoxType type;
                        if (lib().JxlDecoderGetBoxType(scan, type, JXL_TRUE) != JXL_DEC_SUCCESS)
                            break;
                        // With the decompressed flag, a Brotli-compressed box reports the type of
                        // its content, so it also matches "Exif".
                        if (std::memcmp(type, "Exif", 4) == 0) {
                            inExif = true;
                            block.assign(4096, '\0');
                            filled = 0;
                            lib().JxlDecoderSetBoxBuffer(
                                scan, reinterpret_cast<uint8_t*>(block.data()), block.size());
                        }
                        break;
                    }
                    // The box buffer is full: the block doubles and the library continues writing
                    // at filled. For example, a full 4096-byte block grows to 8192, with 4096
                    // bytes free starting at offset 4096.
                    case JXL_DEC_BOX_NEED_MORE_OUTPUT: {
                        release();
                        // At kMaxBox the box is dropped, so exif returns nothing.
                        if (block.size() >= kMaxBox) {
                            inExif = false;
                            block.clear();
                            done = true;
                            break;
                        }
                        block.resize(block.size() * 2);
                        lib().JxlDecoderSetBoxBuffer(
                            scan, reinterpret_cast<uint8_t*>(block.data() + filled),
                            block.size() - filled);
                        break;
                    }
                    default:  // the end of the file, or an error
                        release();
                        done = true;
                        break;
                }
            }
        }
        lib().JxlDecoderDestroy(scan);
        if (!inExif) return {};
        // Trims the block to the bytes the library actually wrote.
        block.resize(filled);
        return exifFromPayload(reinterpret_cast<const unsigned char*>(block.data()), block.size());
    }

private:
    // Always returns false, so a caller can return its result directly.
    static bool fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        return false;
    }
    // Fails and forgets the decoder's position: the next decode starts over.
    bool broken(std::string* error, const std::string& why) {
        next_ = INT32_MAX;
        return fail(error, why);
    }

    bool scanFrames(JxlDecoder* scan, int maxSide, long long maxBytes, std::string* error) {
        if (lib().JxlDecoderSubscribeEvents(scan, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) !=
                JXL_DEC_SUCCESS ||
            lib().JxlDecoderSetInput(scan, reinterpret_cast<const uint8_t*>(data_.constData()),
                                     size_t(data_.size())) != JXL_DEC_SUCCESS)
            return fail(error, "JPEG XL: invalid or truncated data");
        // With the input closed, data that runs out is reported as JXL_DEC_NEED_MORE_INPUT.
        lib().JxlDecoderCloseInput(scan);
        bool haveInfo = false;
        for (;;) {
            switch (lib().JxlDecoderProcessInput(scan)) {
                case JXL_DEC_BASIC_INFO: {
                    if (lib().JxlDecoderGetBasicInfo(scan, &info_) != JXL_DEC_SUCCESS)
                        return fail(error, "JPEG XL: invalid or truncated data");
                    long long w = info_.xsize, h = info_.ysize;
                    // Orientations from TRANSPOSE on swap the axes, so width_ and height_ are
                    // upright. For example, a stored 4000x3000 image becomes 3000x4000.
                    if (info_.orientation >= JXL_ORIENT_TRANSPOSE) std::swap(w, h);
                    // 8 bytes a pixel for 16-bit output, 4 for 8-bit, matching the buffers decode
                    // allocates.
                    if (!withinCaps(w, h, info_.bits_per_sample > 8 ? 8 : 4, maxSide, maxBytes, error))
                        return false;
                    width_ = int(w);
                    height_ = int(h);
                    haveInfo = true;
                    // A still image is counted as one frame without reading frame headers, and
                    // delays_ stays empty.
                    if (!info_.have_animation) {
                        count_ = 1;
                        return true;
                    }
                    break;
                }
                case JXL_DEC_FRAME: {
                    JxlFrameHeader header;
                    if (lib().JxlDecoderGetFrameHeader(scan, &header) != JXL_DEC_SUCCESS)
                        return fail(error, "JPEG XL: invalid or truncated data");
                    // Seconds per tick are denominator/numerator, falling back to 0.1 when the
                    // numerator is zero. For example, 100 ticks a second with a duration of 5
                    // ticks gives 0.05 s.
                    const double tick = info_.animation.tps_numerator
                                            ? double(info_.animation.tps_denominator) /
                                                  info_.animation.tps_numerator
                                            : 0.1;
                    delays_.push_back(header.duration * tick);
                    break;
                }
                case JXL_DEC_SUCCESS:
                    count_ = int(delays_.size());
                    // Every frame header was seen; a file that has none fails.
                    return count_ > 0 || fail(error, "JPEG XL: no frames");
                case JXL_DEC_NEED_MORE_INPUT:
                    // If the data ends before the basic info or the first frame header, nothing
                    // can be shown.
                    if (!haveInfo || delays_.empty())
                        return fail(error, "JPEG XL: the file is cut short");
                    // An animation cut short shows the frames it has headers for.
                    count_ = int(delays_.size());
                    return true;
                default:
                    return fail(error, "JPEG XL: invalid or truncated data");
            }
        }
    }

    // A fresh decoder at the first frame (a rewound one ends at once once it
    // has reported success).
    bool restart() {
        if (dec_) lib().JxlDecoderDestroy(dec_);
        dec_ = lib().JxlDecoderCreate(nullptr);
        if (!dec_) return false;
        if (runner_) lib().JxlDecoderSetParallelRunner(dec_, &JxlImageDecoder::runCancellable, this);
        // Each frame then ends in one JXL_DEC_FULL_IMAGE event, which the loop in decode stops on.
        lib().JxlDecoderSubscribeEvents(dec_, JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
        lib().JxlDecoderSetInput(dec_, reinterpret_cast<const uint8_t*>(data_.constData()),
                                 size_t(data_.size()));
        lib().JxlDecoderCloseInput(dec_);
        next_ = 0;
        return true;
    }

    // The library's thread pool, refusing work once the decode is cancelled:
    // the decoder then fails at its next parallel step.
    static JxlParallelRetCode runCancellable(void* self, void* opaque, JxlParallelRunInit init,
                                             JxlParallelRunFunction func, uint32_t start,
                                             uint32_t end) {
        auto* d = static_cast<JxlImageDecoder*>(self);
        if (d->isCancelled()) return -1;
        // Hands the work to the shared runner created in open.
        return lib().JxlThreadParallelRunner(d->runner_, opaque, init, func, start, end);
    }

    // Allocated through allocatePixels so large frames get huge-page memory; the QImage frees the
    // buffer with std::free when it is no longer needed.
    QImage allocate8() const {
        auto* bits = static_cast<uchar*>(allocatePixels(size_t(width_) * size_t(height_) * 4));
        if (!bits) return QImage();
        QImage img(bits, width_, height_, qsizetype(width_) * 4, QImage::Format_RGBA8888, std::free,
                   bits);
        if (img.isNull()) std::free(bits);
        return img;
    }

    // The colour space of the samples the decoder writes; nothing for sRGB.
    void readColor() {
        // Reset on every colour event, so a previous run's profile does not carry over.
        color_ = ColorInfo();
        JxlColorEncoding encoding;
        // The target-data profile describes the samples as written to the output buffer. An exact
        // sRGB match leaves icc empty.
        if (lib().JxlDecoderGetColorAsEncodedProfile(dec_, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                     &encoding) == JXL_DEC_SUCCESS &&
            encoding.color_space == JXL_COLOR_SPACE_RGB &&
            encoding.white_point == JXL_WHITE_POINT_D65 &&
            encoding.primaries == JXL_PRIMARIES_SRGB &&
            encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
            return;
        size_t size = 0;
        if (lib().JxlDecoderGetICCProfileSize(dec_, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                              &size) != JXL_DEC_SUCCESS ||
            size == 0)
            return;
        std::string icc(size, '\0');
        if (lib().JxlDecoderGetColorAsICCProfile(dec_, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                 reinterpret_cast<uint8_t*>(icc.data()),
                                                 size) == JXL_DEC_SUCCESS)
            color_.icc = std::move(icc);
    }

    QByteArray data_;
    // Created and rebuilt by restart; it is the only decoder that keeps a position between calls.
    JxlDecoder* dec_ = nullptr;
    // Created once in open and shared by every decoder that restart builds.
    void* runner_ = nullptr;
    // Filled by scanFrames and read by decode, frameDelay and the caps check.
    JxlBasicInfo info_{};
    std::vector<double> delays_;
    // The colour of the last decoded frame, copied out by decode.
    ColorInfo color_;
    int width_ = 0, height_ = 0, count_ = 0;
    int next_ = 0;  // the frame the decoder produces next
};

}  // namespace

std::unique_ptr<FormatDecoder> createJxlDecoder(QByteArray data, int maxSide, long long maxBytes,
                                                std::string* error) {
    if (!jxlLibrary(error)) return nullptr;
    auto decoder = std::make_unique<JxlImageDecoder>();
    if (!decoder->open(std::move(data), maxSide, maxBytes, error)) return nullptr;
    // Loads libjxl first, because lib() dereferences the loaded library without a check; on
    // failure it returns null with the error already set, and open's errors are returned the same
    // way.
    return decoder;
}

}  // namespace orra
