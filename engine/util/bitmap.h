#pragma once

#include <memory>

namespace orra {

struct ColorLut;
class DrawingContext;
class Image;
class ImageSource;

// The engine's CPU-side image: width x height pixels of 4 bytes each, in memory
// order blue, green, red, alpha, colour premultiplied by alpha, rows packed
// (stride width * 4) and the top row first. This is the layout the texture
// upload expects, and the layout a drawing context over the pixels writes.
//
// Not copyable; made by the static factories (which return null on failure)
// and deleted with delete. Needs no GL context; usable from any thread, one
// thread at a time.
class Bitmap {
public:
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // --- Factories: the caller owns the result ---

    // Freshly allocated pixels whose contents are undefined. Null when the size
    // is not positive or the allocation fails.
    static Bitmap* create(int width, int height);
    // Takes ownership of pixels, which must come from malloc (the bitmap frees
    // them) and hold width * height * 4 bytes. Null (and pixels untouched) when
    // pixels is null or the size is not positive.
    static Bitmap* createWithPixels(char* pixels, int width, int height);
    // The first image of the file at its own (upright) pixel size. Null on any
    // failure; a file that cannot be opened is not logged.
    static Bitmap* createFromFile(const char* path);
    // Image number index of an opened source. Null (logged) when it cannot be
    // decoded, also for an index past the last image.
    static Bitmap* createFromCGImageSourceAtIndex(ImageSource* source, int index);
    // The image at its own pixel size.
    static Bitmap* createFromCGImage(const Image* image);
    // A width x height bitmap holding the image scaled to exactly that size.
    // Null when the image is null or no drawing context can be made.
    static Bitmap* createFromCGImage(const Image* image, int width, int height);

    // A new width x height bitmap holding this one scaled to exactly that
    // size; null on failure. The caller owns it.
    Bitmap* scaledCopy(int width, int height) const;

    // --- Accessors ---

    int width() const { return width_; }
    int height() const { return height_; }
    char* pixels() { return pixels_; }
    const char* pixels() const { return pixels_; }

    // The colour conversion still to apply when the pixels are drawn (an
    // image decoded to be converted while drawn); null when they are in the
    // display's colour space. Copies made of the bitmap keep it.
    const std::shared_ptr<const ColorLut>& colorLut() const { return colorLut_; }
    void colorLut(std::shared_ptr<const ColorLut> lut) { colorLut_ = std::move(lut); }

    // The drawing context over the pixels, made on first call and owned by the
    // bitmap: drawing through it writes straight into pixels(). Null if it
    // cannot be made.
    DrawingContext* CGContext();
    // An independent image of the current pixels. Owned by the bitmap and valid
    // until the next call (which releases it) or the bitmap's deletion. Null
    // when there is no drawing context.
    Image* CGImage();

    // Writes the pixels as a PNG file; false (logged) on failure.
    bool savePNGFile(const char* path);

private:
    Bitmap(char* pixels, int width, int height);
    // Takes image and uses its own buffer as the pixels.
    static Bitmap* adoptImage(Image* image);

    char* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<DrawingContext> context_;
    std::unique_ptr<Image> image_;
    // When set, pixels_ lives in this decoded image rather than in malloc'd
    // memory.
    std::unique_ptr<Image> pixelOwner_;
    std::shared_ptr<const ColorLut> colorLut_;
};

}  // namespace orra
