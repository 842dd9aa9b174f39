#pragma once

#include <QByteArray>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/platform/color_info.h"
#include "engine/platform/format_header.h"

class QImage;

namespace orra {

// A decoder for the formats Qt has no reader for: HEIF/HEIC (libheif), AVIF
// (libavif), JPEG XL (libjxl) and camera RAW files (libraw). Each keeps the
// whole encoded file and decodes its images on demand, upright. One thread at
// a time.
class FormatDecoder {
public:
    virtual ~FormatDecoder() = default;

    // Whether the bytes start like one of these formats. extension (lower
    // case, no dot) is the file's: RAW formats that are TIFF files underneath
    // and do not say which camera made them are known by their name.
    static bool recognises(const unsigned char* bytes, size_t size,
                           std::string_view extension = {});

    // Opens the file held by data with the decoder its signature names. Null
    // when no decoder takes it or the file is unusable, with the reason in
    // *error: the library's message, or the size caps (a side over maxSide or
    // more than maxBytes of pixels, counted as the decoder allocates them: 8
    // bytes a pixel for images of more than 8 bits a sample, else 4).
    static std::unique_ptr<FormatDecoder> create(QByteArray data, int maxSide, long long maxBytes,
                                                 std::string* error,
                                                 std::string_view extension = {});

    // "heif", "avif", "jxl" or "raw".
    virtual const char* format() const = 0;
    // Frames: 1 for a still image.
    virtual int count() const = 0;
    // The upright size of the image (of the canvas for animations).
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Seconds image index is shown; negative for still images.
    virtual double frameDelay(int index) const = 0;

    // Decodes image index upright into *out: Format_ARGB32 or Format_RGB32
    // for 8-bit sources, Format_RGBA64 for deeper ones, with the colour
    // description in *color. False with the reason in *error on failure.
    virtual bool decode(int index, QImage* out, ColorInfo* color, std::string* error) = 0;

    // Lets a decoder that holds a smaller rendition of the image (a RAW
    // file's preview) decode that when it covers the image's fit within
    // width x height (upright); the rendition is then smaller than width() x
    // height(). 0 x 0 (the default) asks for the image itself.
    virtual void fitWithin(int width, int height) {
        (void)width;
        (void)height;
    }

    // The EXIF block the file holds, from its TIFF header on (the container's
    // offset field and any "Exif" prefix dropped); empty when it holds none.
    // Reads the container only, never the image data.
    virtual std::string exif() { return {}; }

    // A flag that, once set, stops a decode under way where the library lets
    // it be stopped (decode then fails); null for none. It must outlive the
    // decodes it may stop.
    virtual void cancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

protected:
    bool isCancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
    const std::atomic<bool>* cancel_ = nullptr;
};

// The implementations (heif_decoder.cpp, avif_decoder.cpp, jxl_decoder.cpp, raw_decoder.cpp).
std::unique_ptr<FormatDecoder> createHeifDecoder(QByteArray data, int maxSide, long long maxBytes,
                                                 std::string* error);
std::unique_ptr<FormatDecoder> createAvifDecoder(QByteArray data, int maxSide, long long maxBytes,
                                                 std::string* error);
std::unique_ptr<FormatDecoder> createJxlDecoder(QByteArray data, int maxSide, long long maxBytes,
                                                std::string* error);
std::unique_ptr<FormatDecoder> createRawDecoder(QByteArray data, int maxSide, long long maxBytes,
                                                std::string* error);

// Whether an upright w x h image of bytesPerPixel fits the caps; otherwise
// says why in *error.
bool withinCaps(long long w, long long h, int bytesPerPixel, int maxSide, long long maxBytes,
                std::string* error);

}  // namespace orra
