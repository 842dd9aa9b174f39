#include "engine/util/bitmap.h"

#include <cstdint>
#include <cstdlib>

#include "engine/log.h"
#include "engine/platform/color_lut.h"
#include "engine/platform/drawing_context.h"
#include "engine/platform/image.h"
#include "engine/platform/image_destination.h"
#include "engine/platform/image_source.h"
#include "engine/platform/pixel_memory.h"

namespace orra {

namespace {

// Width and height must be positive and their byte count must fit a size_t
// (always true on 64-bit for two ints, checked for the sake of 32-bit builds).
bool validSize(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4u;
    return bytes <= SIZE_MAX;
}

}  // namespace

Bitmap::Bitmap(char* pixels, int width, int height)
    : pixels_(pixels), width_(width), height_(height) {}

Bitmap::~Bitmap() {
    // The context and image may refer to the pixels: release them first.
    image_.reset();
    context_.reset();
    if (pixelOwner_)
        pixelOwner_.reset();
    else
        std::free(pixels_);
}

Bitmap* Bitmap::create(int width, int height) {
    if (!validSize(width, height)) return nullptr;
    auto* pixels = static_cast<char*>(allocatePixels(size_t(width) * size_t(height) * 4u));
    if (!pixels) return nullptr;
    return new Bitmap(pixels, width, height);
}

Bitmap* Bitmap::createWithPixels(char* pixels, int width, int height) {
    if (!pixels || !validSize(width, height)) return nullptr;
    return new Bitmap(pixels, width, height);
}

Bitmap* Bitmap::createFromFile(const char* path) {
    std::unique_ptr<ImageSource> source(ImageSource::createWithFile(path));
    if (!source) return nullptr;
    return createFromCGImageSourceAtIndex(source.get(), 0);
}

Bitmap* Bitmap::createFromCGImageSourceAtIndex(ImageSource* source, int index) {
    Image* image = source ? source->createImageAtIndex(index) : nullptr;
    if (!image) {
        // A decode stopped because its image left the window is no failure.
        if (source && source->cancelled()) return nullptr;
        ORRA_LOG(LogError, "cannot decode image %d", index);
        return nullptr;
    }
    return adoptImage(image);
}

Bitmap* Bitmap::adoptImage(Image* image) {
    // A freshly decoded image is nobody else's: its own buffer becomes the
    // bitmap's pixels, converted in place, instead of being drawn into a copy.
    std::unique_ptr<Image> owner(image);
    char* pixels = owner->bitmapPixels();
    if (!pixels || !validSize(owner->width(), owner->height()))
        return createFromCGImage(owner.get());
    auto* bitmap = new Bitmap(pixels, owner->width(), owner->height());
    bitmap->colorLut_ = owner->colorLut();
    bitmap->pixelOwner_ = std::move(owner);
    return bitmap;
}

Bitmap* Bitmap::createFromCGImage(const Image* image) {
    if (!image) return nullptr;
    return createFromCGImage(image, image->width(), image->height());
}

Bitmap* Bitmap::createFromCGImage(const Image* image, int width, int height) {
    if (!image) return nullptr;
    std::unique_ptr<Bitmap> bitmap(create(width, height));
    if (!bitmap) return nullptr;
    DrawingContext* ctx = bitmap->CGContext();
    if (!ctx) return nullptr;
    // Copy mode writes every pixel, alpha included: no clearing needed.
    ctx->blendMode(DrawingContext::BlendMode::Copy);
    ctx->drawImage(image, 0, 0, float(width), float(height));
    bitmap->colorLut_ = image->colorLut();
    return bitmap.release();
}

Bitmap* Bitmap::scaledCopy(int width, int height) const {
    std::unique_ptr<Image> view(Image::createWithPixels(pixels_, width_, height_));
    if (view) view->colorLut(colorLut_);
    return createFromCGImage(view.get(), width, height);
}

DrawingContext* Bitmap::CGContext() {
    if (!context_) context_.reset(DrawingContext::create(pixels_, width_, height_));
    return context_.get();
}

Image* Bitmap::CGImage() {
    image_.reset();
    DrawingContext* ctx = CGContext();
    if (!ctx) return nullptr;
    image_.reset(ctx->createImage());
    return image_.get();
}

bool Bitmap::savePNGFile(const char* path) {
    if (!CGImage()) {
        ORRA_LOG(LogError, "no image to save");
        return false;
    }
    if (!path || !*path) {
        ORRA_LOG(LogError, "no file name to save the image to");
        return false;
    }
    std::unique_ptr<ImageDestination> dst(ImageDestination::createPNGWithFile(path));
    if (!dst) {
        ORRA_LOG(LogError, "failed to create img dst for %s", path);
        return false;
    }
    dst->addImage(CGImage());
    if (!dst->finalize()) {
        ORRA_LOG(LogError, "failed to save img dst to %s", path);
        return false;
    }
    return true;
}

}  // namespace orra
