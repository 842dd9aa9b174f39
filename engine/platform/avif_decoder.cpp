// AVIF through libavif: still images and image sequences (played like a GIF),
// turned upright by their irot and imir properties.

#include <QImage>
#include <QTransform>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "engine/platform/format_decoder.h"
#include "engine/platform/format_libraries.h"
#include "engine/platform/pixel_memory.h"

namespace orra {

namespace {

// libavif, loaded by createAvifDecoder before any decoder exists.
const AvifLibrary& lib() { return *avifLibrary(nullptr); }

// Parses the whole container in open, then converts one frame at a time in decode. data_ holds the
// bytes that libavif reads from memory, so it must outlive dec_.
class AvifDecoder final : public FormatDecoder {
public:
    ~AvifDecoder() override {
        if (dec_) lib().avifDecoderDestroy(dec_);
    }

    bool open(QByteArray data, int maxSide, long long maxBytes, std::string* error) {
        // The bytes are stored before the reader is pointed at them, so the pointer refers to
        // data_'s own buffer.
        data_ = std::move(data);
        dec_ = lib().avifDecoderCreate();
        if (!dec_) return fail(error, "AVIF: out of memory");
        // The library refuses larger images itself while parsing.
        dec_->imageDimensionLimit = uint32_t(maxSide);
        // A byte budget at 4 bytes a pixel, capped to fit 32 bits. Example: maxBytes of
        // 400,000,000 allows 100,000,000 pixels.
        dec_->imageSizeLimit = uint32_t(std::min<long long>(maxBytes / 4, 0xffffffffLL));
        // Deeper samples are converted to 16 bits: 8 bytes a pixel.
        dec_->maxThreads = int(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
        dec_->ignoreXMP = AVIF_TRUE;
        avifResult r = lib().avifDecoderSetIOMemory(
            dec_, reinterpret_cast<const uint8_t*>(data_.constData()), size_t(data_.size()));
        // Parsing runs only if setting up the memory reader succeeded.
        if (r == AVIF_RESULT_OK) r = lib().avifDecoderParse(dec_);
        if (r != AVIF_RESULT_OK) return fail(error, reason(r));
        const avifImage* image = dec_->image;
        long long w = image->width, h = image->height;
        // With an odd number of quarter turns, the upright image exchanges sides. Example: a
        // stored 4000x3000 image with angle 1 reports 3000x4000.
        if (quarterTurn(image)) std::swap(w, h);
        // Clamped to fit an int. withinCaps still receives the unclamped sides.
        width_ = int(std::min<long long>(w, 1 << 30));
        height_ = int(std::min<long long>(h, 1 << 30));
        if (!withinCaps(w, h, image->depth > 8 ? 8 : 4, maxSide, maxBytes, error)) return false;
        // A still image reports 1.
        count_ = std::max(1, dec_->imageCount);
        return true;
    }

    const char* format() const override { return "avif"; }
    int count() const override { return count_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    double frameDelay(int index) const override {
        // -1 for a still image or an out-of-range index. If the library gives no timing, 0.1 is
        // used instead.
        if (count_ <= 1 || index < 0 || index >= count_) return -1;
        avifImageTiming timing;
        if (lib().avifDecoderNthImageTiming(dec_, uint32_t(index), &timing) != AVIF_RESULT_OK)
            return 0.1;
        return timing.duration;
    }

    bool decode(int index, QImage* out, ColorInfo* color, std::string* error) override {
        if (index < 0 || index >= count_) return fail(error, "AVIF: no such image");
        const avifResult r = lib().avifDecoderNthImage(dec_, uint32_t(index));
        if (r != AVIF_RESULT_OK) return fail(error, reason(r));
        const avifImage* image = dec_->image;
        // Compares areas against the upright image that was checked against the caps in open.
        // Swapping the sides leaves the area unchanged.
        if (static_cast<long long>(image->width) * image->height >
            static_cast<long long>(width_) * height_)
            return fail(error, "AVIF: a frame is larger than the image");
        avifRGBImage rgb;
        lib().avifRGBImageSetDefaults(&rgb, image);
        QImage img;
        if (image->depth > 8) {
            rgb.format = AVIF_RGB_FORMAT_RGBA;
            rgb.depth = 16;
            img = QImage(int(image->width), int(image->height), QImage::Format_RGBA64);
        } else {
            rgb.format = AVIF_RGB_FORMAT_BGRA;
            rgb.depth = 8;
            const int w = int(image->width), h = int(image->height);
            // The buffer is handed to the QImage with std::free as its cleanup; when the result is
            // null, the buffer is freed here instead.
            auto* bits = static_cast<uchar*>(allocatePixels(size_t(w) * size_t(h) * 4));
            if (bits) {
                img = QImage(bits, w, h, qsizetype(w) * 4,
                             image->alphaPlane ? QImage::Format_ARGB32 : QImage::Format_RGB32,
                             std::free, bits);
                if (img.isNull()) std::free(bits);
            }
        }
        if (img.isNull()) return fail(error, "AVIF: out of memory");
        // The library writes straight into the image's rows, using Qt's bytesPerLine as the
        // stride.
        rgb.pixels = img.bits();
        rgb.rowBytes = uint32_t(img.bytesPerLine());
        const avifResult c = lib().avifImageYUVToRGB(image, &rgb);
        if (c != AVIF_RESULT_OK)
            return fail(error, std::string("AVIF: ") + lib().avifResultToString(c));
        *out = upright(std::move(img), image);
        if (color) {
            *color = ColorInfo();
            if (image->icc.size)
                color->icc.assign(reinterpret_cast<const char*>(image->icc.data), image->icc.size);
            color->cicpPrimaries = int(image->colorPrimaries);
            color->cicpTransfer = int(image->transferCharacteristics);
        }
        return true;
    }

    std::string exif() override {
        const avifImage* image = dec_ ? dec_->image : nullptr;
        // Reads the image data the decoder currently holds.
        if (!image || !image->exif.data) return {};
        return exifFromPayload(image->exif.data, image->exif.size);
    }

private:
    static bool fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        return false;
    }

    // The library's result and, when it has one, its more precise diagnostic.
    std::string reason(avifResult r) const {
        std::string text = std::string("AVIF: ") + lib().avifResultToString(r);
        if (dec_ && dec_->diag.error[0]) text += std::string(": ") + dec_->diag.error;
        return text;
    }

    static bool quarterTurn(const avifImage* image) {
        // True only for an angle of 1 or 3, the turns that exchange width and height.
        return (image->transformFlags & AVIF_TRANSFORM_IROT) && (image->irot.angle & 1);
    }

    // irot turns anti-clockwise by angle quarter turns, then imir mirrors:
    // mode 0 exchanges top and bottom, mode 1 left and right.
    static QImage upright(QImage img, const avifImage* image) {
        if ((image->transformFlags & AVIF_TRANSFORM_IROT) && (image->irot.angle & 3))
            img = img.transformed(QTransform().rotate(-90.0 * (image->irot.angle & 3)));
        if (image->transformFlags & AVIF_TRANSFORM_IMIR)
            img = img.mirrored(image->imir.mode == 1, image->imir.mode == 0);
        return img;
    }

    QByteArray data_;
    avifDecoder* dec_ = nullptr;
    int width_ = 0, height_ = 0, count_ = 0;
};

}  // namespace

std::unique_ptr<FormatDecoder> createAvifDecoder(QByteArray data, int maxSide, long long maxBytes,
                                                 std::string* error) {
    // Loads libavif before any decoder exists, which lib() depends on. On failure, error is set
    // and null is returned.
    if (!avifLibrary(error)) return nullptr;
    auto decoder = std::make_unique<AvifDecoder>();
    if (!decoder->open(std::move(data), maxSide, maxBytes, error)) return nullptr;
    return decoder;
}

}  // namespace orra
