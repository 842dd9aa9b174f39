#include "engine/util/bitmap.h"

#include <cstdint>
#include <cstdlib>

#include "engine/platform/drawing_context.h"
#include "engine/platform/image.h"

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
    std::free(pixels_);
}

Bitmap* Bitmap::create(int width, int height) {
    if (!validSize(width, height)) return nullptr;
    auto* pixels = static_cast<char*>(std::malloc(size_t(width) * size_t(height) * 4u));
    if (!pixels) return nullptr;
    return new Bitmap(pixels, width, height);
}

Bitmap* Bitmap::createWithPixels(char* pixels, int width, int height) {
    if (!pixels || !validSize(width, height)) return nullptr;
    return new Bitmap(pixels, width, height);
}

}  // namespace orra
