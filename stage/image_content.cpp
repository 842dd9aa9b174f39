#include "stage/image_content.h"

#include <algorithm>
#include <cmath>

#include "engine/frame.h"
#include "engine/gl/context.h"
#include "engine/gl/texture.h"
#include "engine/renderer.h"
#include "engine/util/bitmap.h"

namespace mosa {

namespace {

// Translucent drawing writes no depth (see orra::Renderer::pushOpacity): drawn a
// hair below opaque, the checker leaves the depth buffer to the image, which
// lies at the same depth and is drawn over it next. The difference is below
// what eight bits a channel can show.
constexpr float kBelowOpaque = 0.9999f;
// Tiles a draw may use; past it (an image seen at a steep angle mid-flip, when
// the visible part cannot be told) the cells grow for that frame.
constexpr long long kMaxTiles = 4096;

unsigned char channel(float c) { return static_cast<unsigned char>(std::lround(std::clamp(c, 0.f, 1.f) * 255)); }

}  // namespace

ImageContent::ImageContent() = default;

// The tile goes first, while the sprite node still holds the context's promise.
ImageContent::~ImageContent() { tile_.reset(); }

void ImageContent::checker(const std::optional<CheckerColors>& colors) {
    if (colors == checker_) return;
    checker_ = colors;
    // Made again with the new colours at the next draw, where the context is current.
    staleTile_ = true;
}

void ImageContent::dropTile() { tile_.reset(); }

bool ImageContent::drawsChecker() const {
    return checker_ && hasAlpha_ && sprite() && width() > 0 && height() > 0;
}

void ImageContent::fillTile(char* bgra, int side, const CheckerColors& colors) {
    const unsigned char a[4] = {channel(colors.first.b), channel(colors.first.g),
                                channel(colors.first.r), 255};
    const unsigned char b[4] = {channel(colors.second.b), channel(colors.second.g),
                                channel(colors.second.r), 255};
    const int cell = std::max(1, side / kTileCells);
    for (int y = 0; y < side; ++y) {
        unsigned char* row = reinterpret_cast<unsigned char*>(bgra) + size_t(y) * size_t(side) * 4;
        for (int x = 0; x < side; ++x) {
            const unsigned char* c = ((x / cell + y / cell) % 2 == 0) ? a : b;
            std::copy(c, c + 4, row + size_t(x) * 4);
        }
    }
}

void ImageContent::draw() {
    if (drawsChecker()) {
        orra::Context* context = orra::Context::current();
        if (orra::Renderer* r = context ? context->renderer() : nullptr) {
            r->pushOpacity(kBelowOpaque);
            drawChecker();
            r->popOpacity();
        }
    }
    SpriteNode::draw();
}

void ImageContent::drawChecker() {
    const float w = width(), h = height();
    // Device pixels per unit of this node along each axis (a scene unit is a
    // device pixel; turns keep lengths).
    const float sx = convertVectorToWorld(orra::Vector3(1, 0, 0)).length();
    const float sy = convertVectorToWorld(orra::Vector3(0, 1, 0)).length();
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return;

    const int side = kCellPixels * kTileCells;
    if (staleTile_ || !tile_) {
        tile_.reset();
        staleTile_ = false;
        std::unique_ptr<orra::Bitmap> pixels(orra::Bitmap::create(side, side));
        if (!pixels) return;
        fillTile(pixels->pixels(), side, *checker_);
        tile_.reset(orra::Texture::createFromBitmap(pixels.get()));
    }
    if (!tile_) return;

    // The part of the image that can be seen: the view node's frame (the
    // window), with a margin of its own size all round for what slides and
    // transitions bring in. An image tilted out of its plane (a flip under
    // way) is seen in perspective: all of it is covered then.
    float left = -w * 0.5f, right = w * 0.5f, bottom = -h * 0.5f, top = h * 0.5f;
    const orra::Node* frame = parent();
    bool flat = true;
    for (const orra::Point3& corner : {orra::Point3(left, bottom, 0), orra::Point3(right, bottom, 0),
                                       orra::Point3(left, top, 0)})
        flat = flat && std::fabs(convertPointToParent(corner).z) < 0.5f;
    if (flat && frame && frame->width() > 0 && frame->height() > 0) {
        const float fw = frame->width() * 1.5f, fh = frame->height() * 1.5f;
        float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (const orra::Point3& corner : {orra::Point3(-fw, -fh, 0), orra::Point3(fw, -fh, 0),
                                           orra::Point3(fw, fh, 0), orra::Point3(-fw, fh, 0)}) {
            const orra::Point3 p = convertPointFromParent(corner);
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        left = std::max(left, x0);
        right = std::min(right, x1);
        bottom = std::max(bottom, y0);
        top = std::min(top, y1);
        if (left >= right || bottom >= top) return;
    }

    // Tiles are laid from the image's top-left corner, so the pattern stays
    // put on the image while the visible part changes.
    float tw = side / sx, th = side / sy;
    const float x0 = -w * 0.5f, y0 = h * 0.5f;
    auto columns = [&] { return std::ceil((right - x0) / tw) - std::floor((left - x0) / tw); };
    auto rows = [&] { return std::ceil((y0 - bottom) / th) - std::floor((y0 - top) / th); };
    const double tiles = double(columns()) * double(rows());
    if (tiles > kMaxTiles) {
        const float grow = float(std::ceil(std::sqrt(tiles / kMaxTiles)));
        tw *= grow;
        th *= grow;
    }
    const int firstColumn = int(std::floor((left - x0) / tw));
    const int lastColumn = int(std::ceil((right - x0) / tw));
    const int firstRow = int(std::floor((y0 - top) / th));
    const int lastRow = int(std::ceil((y0 - bottom) / th));
    for (int j = firstRow; j < lastRow; ++j) {
        const float tileTop = y0 - float(j) * th;
        // The bottom row is cut at the image's bottom edge.
        const float ch = std::min(th, tileTop + h * 0.5f);
        if (ch <= 0) continue;
        for (int i = firstColumn; i < lastColumn; ++i) {
            const float tileLeft = x0 + float(i) * tw;
            const float cw = std::min(tw, w * 0.5f - tileLeft);
            if (cw <= 0) continue;
            tile_->draw(orra::Frame(0, 0, cw / tw, ch / th),
                        orra::Frame(tileLeft, tileTop - ch, cw, ch));
        }
    }
}

}  // namespace mosa
