#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "engine/platform/image_properties.h"

class QImage;

namespace orra {

class Image;

// An opened image file (or encoded bytes in memory), read lazily: opening it
// reads the header and, for GIF files, the frame table; pixels are decoded only
// by createImageAtIndex. Animated images keep the decoder positioned, so
// decoding the frames in order decodes each of them once.
//
// Images whose width or height exceed kMaxSide, or whose pixels would take
// more than maxBytes() (256 MiB unless set, at most kMaxBytes) as their
// decoder allocates them (8 bytes a pixel for deep HEIF, AVIF and JPEG XL
// images, else 4), are refused when the source is opened. A file is mapped,
// never copied whole: opening it touches its header only.
//
// No GL context needed. Any thread, one thread at a time. The caller owns what
// the factories return.
class ImageSource {
public:
    static constexpr int kMaxSide = 32768;
    static constexpr long long kMaxBytes = 1LL << 30;  // 1 GiB of BGRA pixels
    static constexpr long long kDefaultMaxBytes = 256LL << 20;

    // The largest decoded image accepted, in bytes of decoded pixels; values are
    // clamped to 1 MiB...kMaxBytes. Any thread; applies to sources opened later.
    static long long maxBytes();
    static void maxBytes(long long bytes);

    ~ImageSource();
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // When a remote decoder is installed (remote_decoding.h) the file is
    // opened here and decoded by it; otherwise in this process.
    //
    // Null when the path is null, names no regular readable file, or no decoder
    // recognises its contents, or the image is too large. The file's extension
    // names the decoder to try first (formats such as TGA have no signature a
    // reader could recognise); a file whose contents say otherwise is still
    // read by what its contents are. When error is given, a failure sets it
    // to a short reason for the user ("Permission denied", "not an image
    // file", ...).
    static ImageSource* createWithFile(const char* path, std::string* error = nullptr);
    // The same for a file opened by the caller, who keeps fd open while the
    // source lives; extension (lower case, no dot) names the decoder to try
    // first. Always decodes in this process: what a decoding helper runs.
    static ImageSource* createWithDescriptor(int fd, const char* extension,
                                             std::string* error = nullptr);
    // The same for encoded bytes in memory (copied).
    static ImageSource* createWithData(const void* bytes, size_t size);
    // A source of one already decoded image (copied, implicitly shared). Null
    // when image is null.
    static ImageSource* createWithImage(const Image* image);

    // 1 for a still image, the frame count of an animation, 0 when none.
    int count() const;
    // False for an index outside 0...count - 1.
    bool propertiesAtIndex(int index, ImageProperties* out) const;
    // Image number index at its upright pixel size; null when the index is out
    // of range or the decoder fails. The caller owns it.
    Image* createImageAtIndex(int index);

    // Why the last createImageAtIndex failed, for the user; empty before a failure.
    const std::string& error() const;

    // Lets a still image be decoded smaller: just large enough to cover its
    // fit within width x height (upright), never larger than it is. JPEGs use
    // the decoder's DCT scaling (n/8); other formats are scaled after decoding
    // when that saves at least three quarters of the pixels; camera RAW files
    // show the preview the camera stored instead of developing the sensor data.
    // 0 x 0 (the default) decodes at full size. Animations always decode at
    // full size.
    void decodeToFit(int width, int height);
    // A flag that stops a decode under way (checked between rows where the
    // decoder allows it, else before and after): createImageAtIndex then
    // returns null. The flag must outlive the source or be reset before it goes.
    void cancelFlag(std::shared_ptr<const std::atomic<bool>> flag);
    // Whether that flag is set: a decode that returned null was stopped, not failed.
    bool cancelled() const;

    // Whether 8-bit RGB images keep their file's colour space, with the
    // conversion to the display's attached as a lookup table
    // (Image::colorLut), for a drawer that converts them as it draws: the
    // decode then costs no conversion. Off by default: images leave in the
    // display's colour space. 16-bit, grey-profiled and CMYK images are always
    // converted while decoding.
    void convertWhenDrawn(bool on);
    // Whether images are converted to sRGB instead of the display's colour
    // profile: for pictures made for other screens (exported videos). Off by
    // default; set before the first decode.
    void srgbTarget(bool on);

    // Whether the first image, as last decoded, came out of a file that ends
    // before the image does: what was there is decoded and the rest filled in.
    // Only JPEG files say so. False before the first decode.
    bool partial() const;
    // Whether the first image, as last decoded, has an alpha channel (opaque
    // formats such as JPEG never have one). False before the first decode.
    bool hasAlpha() const;
    // The lower-case format name the decoder reported ("png", "gif", ...).
    const char* format() const;
    // How many images the decoder has produced since the source was opened
    // (frames skipped over to reach a later one included).
    int decodeCount() const;

    struct Impl;

private:
    ImageSource();
    // Empty on success, else the reason.
    std::string open();
    std::string openRemote();
    Image* remoteImageAtIndex(int index);
    bool decodeJpeg(QImage* img);
    int openFormatDecoder(std::string* error);
    Image* convertedImageAtIndex(int index);
    Image* decodeAtIndex(int index);
    std::unique_ptr<Impl> d_;
};

}  // namespace orra
