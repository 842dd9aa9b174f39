// Camera RAW files through libraw. A RAW file holds the sensor's data, which
// takes seconds to develop, and a preview the camera made when it took the
// photo (a JPEG, sometimes an RGB bitmap). A decode fitted to a box shows the
// preview, so stepping through RAW files costs what stepping through JPEGs
// does; a full-size decode develops the sensor data. Both come out upright
// (libraw's flip), at the size of the developed image: a smaller preview is a
// reduced copy of it, which the viewer replaces when the image is shown larger.
//
// Opening reads the header only. The full image's memory is checked when it is
// developed, not when the file is opened: a photo too large to develop under
// the caps still shows its preview.

#include <QImage>
#include <QTransform>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/platform/color_manager.h"
#include "engine/platform/format_decoder.h"
#include "engine/platform/format_libraries.h"
#include "engine/platform/jpeg_decoder.h"
#include "engine/platform/pixel_memory.h"

namespace orra {

namespace {

// libraw, loaded by createRawDecoder before any decoder exists.
const RawLibrary& lib() { return *rawLibrary(nullptr); }

std::string message(int code) {
    const char* text = lib().libraw_strerror(code);
    return std::string("camera RAW: ") + (text && *text ? text : "decoding failed");
}

// libraw's flip turns the stored image upright: bit 0 mirrors the columns,
// bit 1 the rows, and bit 2 then swaps rows and columns (3 is a half turn,
// 6 a quarter turn clockwise, 5 counter-clockwise).
QImage flipped(QImage img, int flip) {
    if (flip & 3) img = img.mirrored(flip & 1, flip & 2);
    if (flip & 4) img = img.transformed(QTransform().rotate(90)).mirrored(true, false);
    return img;
}

// 8-bit RGB or grey rows into B, G, R, 0xff words; null when out of memory.
QImage toRgb32(const unsigned char* data, int w, int h, int colors, size_t rowBytes) {
    auto* bits = static_cast<uchar*>(allocatePixels(size_t(w) * size_t(h) * 4));
    if (!bits) return QImage();
    QImage img(bits, w, h, qsizetype(w) * 4, QImage::Format_RGB32, std::free, bits);
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = data + size_t(y) * rowBytes;
        uchar* d = bits + qsizetype(y) * w * 4;
        for (int x = 0; x < w; ++x, s += colors, d += 4) {
            d[0] = s[colors == 3 ? 2 : 0];
            d[1] = s[colors == 3 ? 1 : 0];
            d[2] = s[0];
            d[3] = 0xff;
        }
    }
    return img;
}

class RawDecoder final : public FormatDecoder {
public:
    ~RawDecoder() override {
        if (raw_) lib().libraw_close(raw_);
    }

    bool open(QByteArray data, int maxSide, long long maxBytes, std::string* error) {
        data_ = std::move(data);
        maxSide_ = maxSide;
        maxBytes_ = maxBytes;
        raw_ = lib().libraw_init(0);
        if (!raw_) return fail(error, "camera RAW: out of memory");
        // The default handlers print to stderr; a damaged file is reported once, by decode.
        lib().libraw_set_dataerror_handler(raw_, &RawDecoder::onDataError, this);
        lib().libraw_set_memerror_handler(raw_, &RawDecoder::onMemoryError, this);
        lib().libraw_set_progress_handler(raw_, &RawDecoder::onProgress, this);
        // The sensor data is refused above the caps before it is allocated.
        raw_->params.max_raw_memory_mb = unsigned(std::clamp(maxBytes >> 20, 16LL, 4096LL));
        // The buffer is only read; libraw's signature lacks the const.
        const int rc = lib().libraw_open_buffer(raw_, const_cast<char*>(data_.constData()),
                                                size_t(data_.size()));
        if (rc != LIBRAW_SUCCESS) return fail(error, message(rc));
        const libraw_image_sizes_t& s = raw_->sizes;
        flip_ = s.flip;
        double w = s.width, h = s.height;
        // Sensors with non-square pixels are stretched as they are developed.
        if (s.pixel_aspect > 0 && std::abs(s.pixel_aspect - 1) > 1e-3) {
            if (s.pixel_aspect < 1)
                h = std::floor(h / s.pixel_aspect + 0.5);
            else
                w = std::floor(w * s.pixel_aspect + 0.5);
        }
        width_ = int(flip_ & 4 ? h : w);
        height_ = int(flip_ & 4 ? w : h);
        // Only the sides here: the memory of the developed image is checked
        // when it is developed (see the top of the file).
        return withinCaps(width_, height_, 1, maxSide_, LLONG_MAX, error);
    }

    const char* format() const override { return "raw"; }
    int count() const override { return 1; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    double frameDelay(int) const override { return -1; }

    void fitWithin(int width, int height) override {
        fitWidth_ = std::max(width, 0);
        fitHeight_ = std::max(height, 0);
    }

    bool decode(int index, QImage* out, ColorInfo* color, std::string* error) override {
        if (index != 0) return fail(error, "camera RAW: no such image");
        if (color) *color = ColorInfo();
        if (fitWidth_ > 0 && fitHeight_ > 0) {
            if (preview(out, color)) return true;
            // No usable preview: half the sensor's resolution develops several
            // times faster and still covers most windows.
            const double fit = std::min(double(fitWidth_) / width_, double(fitHeight_) / height_);
            if (fit <= 0.5) return develop(true, out, error);
        }
        return develop(false, out, error);
    }

private:
    static bool fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        return false;
    }

    static void onDataError(void* self, const char*, const int offset) {
        auto* d = static_cast<RawDecoder*>(self);
        if (!d->damaged_) d->damagedAt_ = offset;
        d->damaged_ = true;
    }
    static void onMemoryError(void* self, const char*, const char*) {
        static_cast<RawDecoder*>(self)->outOfMemory_ = true;
    }
    // Called between the stages of a development and inside the long ones;
    // a nonzero return stops it.
    static int onProgress(void* self, enum LibRaw_progress, int, int) {
        return static_cast<RawDecoder*>(self)->isCancelled() ? 1 : 0;
    }

    std::string damage() const {
        if (outOfMemory_) return "camera RAW: out of memory";
        std::string why = "camera RAW: damaged or cut short";
        if (damagedAt_ > 0) why += " (at byte " + std::to_string(damagedAt_) + ")";
        return why;
    }

    // The camera's preview, upright, when it is one we can show in place of
    // the image: a JPEG or 8-bit bitmap of the image's proportions.
    bool preview(QImage* out, ColorInfo* color) {
        if (lib().libraw_unpack_thumb(raw_) != LIBRAW_SUCCESS || isCancelled()) return false;
        const libraw_thumbnail_t& t = raw_->thumbnail;
        const auto* bytes = reinterpret_cast<const unsigned char*>(t.thumb);
        if (!bytes || t.tlength == 0) return false;
        QImage img;
        if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
            JpegDecoder::Options options;
            options.cancelled = cancel_;
            bool endedEarly = false;
            options.endedEarly = &endedEarly;
            // The box in the orientation the preview is stored in.
            options.minWidth = flip_ & 4 ? fitHeight_ : fitWidth_;
            options.minHeight = flip_ & 4 ? fitWidth_ : fitHeight_;
            if (JpegDecoder::decode(bytes, t.tlength, maxBytes_, &img, options) !=
                    JpegDecoder::Result::Decoded ||
                endedEarly)
                return false;
            if (color) *color = ColorManager::embeddedColor(bytes, t.tlength);
        } else if (t.tformat == LIBRAW_THUMBNAIL_BITMAP && (t.tcolors == 3 || t.tcolors == 1)) {
            const size_t row = size_t(t.twidth) * size_t(t.tcolors);
            if (t.twidth == 0 || t.theight == 0 || size_t(t.tlength) < row * t.theight)
                return false;
            img = toRgb32(bytes, t.twidth, t.theight, t.tcolors, row);
        }
        if (img.isNull()) return false;
        img = flipped(std::move(img), flip_);
        // A preview of other proportions (letterboxed, or cropped otherwise
        // than the sensor data) would jump when the developed image replaced it.
        const double aspect = double(width_) / height_;
        const double previewAspect = double(img.width()) / img.height();
        if (std::abs(previewAspect / aspect - 1) > 0.02) return false;
        *out = std::move(img);
        return true;
    }

    // Develops the sensor data (at half its resolution when half is set) into
    // an upright sRGB image.
    bool develop(bool half, QImage* out, std::string* error) {
        const int w = half ? (width_ + 1) / 2 : width_, h = half ? (height_ + 1) / 2 : height_;
        // libraw develops into four 16-bit samples a pixel.
        if (!withinCaps(w, h, 8, maxSide_, maxBytes_, error)) return false;
        libraw_output_params_t& p = raw_->params;
        p.half_size = half ? 1 : 0;
        p.use_camera_wb = 1;
        p.output_color = 1;  // sRGB
        p.output_bps = 8;
        p.gamm[0] = 1 / 2.4;  // the sRGB curve the image is tagged with
        p.gamm[1] = 12.92;
        damaged_ = outOfMemory_ = false;
        int rc = lib().libraw_unpack(raw_);
        if (isCancelled()) return fail(error, "camera RAW: cancelled");
        if (rc != LIBRAW_SUCCESS) return fail(error, message(rc));
        if (damaged_ || outOfMemory_) return fail(error, damage());
        rc = lib().libraw_dcraw_process(raw_);
        if (isCancelled()) return fail(error, "camera RAW: cancelled");
        if (rc != LIBRAW_SUCCESS) return fail(error, message(rc));
        if (outOfMemory_) return fail(error, damage());
        libraw_processed_image_t* image = lib().libraw_dcraw_make_mem_image(raw_, &rc);
        if (!image) return fail(error, message(rc));
        QImage img;
        if (image->type == LIBRAW_IMAGE_BITMAP && image->bits == 8 &&
            (image->colors == 3 || image->colors == 1) && image->width > 0 && image->height > 0 &&
            size_t(image->data_size) >=
                size_t(image->width) * image->height * size_t(image->colors))
            img = toRgb32(image->data, image->width, image->height, image->colors,
                          size_t(image->width) * size_t(image->colors));
        lib().libraw_dcraw_clear_mem(image);
        if (img.isNull()) return fail(error, "camera RAW: out of memory");
        // Sensors developed to another shape than the header tells (rotated
        // Fujifilm sensors) still fill the size the image was opened with.
        if (!half && (img.width() != w || img.height() != h))
            img = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        *out = std::move(img);
        return true;
    }

    QByteArray data_;
    libraw_data_t* raw_ = nullptr;
    int maxSide_ = 0;
    long long maxBytes_ = 0;
    int width_ = 0, height_ = 0;  // upright, developed
    int flip_ = 0;
    int fitWidth_ = 0, fitHeight_ = 0;
    // What libraw's callbacks reported during the last unpack or development.
    bool damaged_ = false;
    int damagedAt_ = 0;
    bool outOfMemory_ = false;
};

}  // namespace

std::unique_ptr<FormatDecoder> createRawDecoder(QByteArray data, int maxSide, long long maxBytes,
                                                std::string* error) {
    if (!rawLibrary(error)) return nullptr;
    auto decoder = std::make_unique<RawDecoder>();
    if (!decoder->open(std::move(data), maxSide, maxBytes, error)) return nullptr;
    return decoder;
}

}  // namespace orra
