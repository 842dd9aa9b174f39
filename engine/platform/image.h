#pragma once

#include <memory>

class QImage;

namespace orra {

struct ColorLut;

// A decoded platform image: immutable pixels of a fixed size. Made by an
// ImageSource, a DrawingContext or from a QImage (engine/platform/qt_image.h);
// the creator's caller owns it. Usable from any thread, one at a time.
class Image {
public:
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    int width() const;
    int height() const;

    // The Qt image behind it; only code inside engine/platform/ and the
    // Qt-facing layers above the engine may use it.
    const QImage& qimage() const;

    // Converts the pixels in place to the bitmap layout (premultiplied B, G, R,
    // A bytes, rows packed, top row first) and returns them, writable and
    // owned by the image. Null when the conversion fails.
    char* bitmapPixels();

    // The conversion still to apply to the pixels' colours when they are
    // drawn (see ImageSource::convertWhenDrawn); null when they are in the
    // display's colour space already.
    const std::shared_ptr<const ColorLut>& colorLut() const;
    void colorLut(std::shared_ptr<const ColorLut> lut);

    // An image that reads width x height bitmap-layout pixels in place,
    // without copying; they must outlive the image and stay unchanged.
    // Null when pixels is null or the size is not positive.
    static Image* createWithPixels(const char* pixels, int width, int height);

    // Takes a shallow (implicitly shared) copy of img; null when img is null.
    static Image* createWithQImage(const QImage& img);

private:
    Image();
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace orra
