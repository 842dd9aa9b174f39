/*
 * Keeps an image for drawing either as GL textures or, when the current context draws through the
 * raster painter, as a CPU bitmap, and counts the bytes of every texture in process-wide atomic
 * totals. A bitmap wider or taller than the size limit on its first load becomes a grid of tiles,
 * each its own GL texture. Every later load keeps the first storage size and clips larger bitmaps
 * to it. Drawing goes through the current renderer; the GL path uploads any CPU pixels, builds
 * mipmaps once the image shrinks on screen, and wraps the quads in the colour lookup table's GL
 * state when there is one.
 */
#include "engine/gl/texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/frame.h"
#include "engine/gl/color_lut_gl.h"
#include "engine/gl/context.h"
#include "engine/gl/gl.h"
#include "engine/log.h"
#include "engine/matrix4.h"
#include "engine/renderer.h"
#include "engine/util/bitmap.h"
#include "engine/util/lut_convert.h"

namespace orra {

namespace {

// maxSize(int) stores non-positive values as 0; the raster path uses this limit too, in place of
// its 32768 cap.
int sizeLimit = 0;  // set by tests; 0 means the GL's own limit

// Null when no engine context is current on this thread; textures then draw with GL directly.
Renderer* currentRenderer() {
    Context* context = Context::current();
    return context ? context->renderer() : nullptr;
}

bool drawsRaster() {
    Renderer* r = currentRenderer();
    return r && r->backend() == Backend::Raster;
}

// Totals shared by every texture in the process; atomics let textures on any thread update them.
std::atomic<long long> usedBytes{0};
std::atomic<long long> peakBytes{0};
std::atomic<long long> budgetBytes{TextureMemory::kDefaultBudget};

}  // namespace

long long TextureMemory::used() { return usedBytes.load(); }
long long TextureMemory::peak() { return peakBytes.load(); }
void TextureMemory::resetPeak() { peakBytes.store(usedBytes.load()); }
long long TextureMemory::budget() { return budgetBytes.load(); }
void TextureMemory::budget(long long bytes) {
    // Zero or a negative value restores the default budget.
    budgetBytes.store(bytes > 0 ? bytes : kDefaultBudget);
}

// 4 bytes per texel, each mipmap level halving both sides down to 1 x 1: 4 x 2 with mipmaps is 32
// + 8 + 4 = 44 bytes. Sides below 1 count as 1.
long long TextureMemory::bytesFor(int width, int height, bool mipmaps) {
    long long total = 0;
    long long w = std::max(width, 1), h = std::max(height, 1);
    for (;;) {
        total += w * h * 4;
        if (!mipmaps || (w == 1 && h == 1)) break;
        w = std::max(w / 2, 1LL);
        h = std::max(h / 2, 1LL);
    }
    return total;
}

void TextureMemory::add(long long delta) {
    // fetch_add returns the old total, so now is the new one; the loop raises the peak only while
    // now is larger, retrying with the value another thread stored meanwhile.
    const long long now = usedBytes.fetch_add(delta) + delta;
    long long seen = peakBytes.load();
    while (now > seen && !peakBytes.compare_exchange_weak(seen, now)) {
    }
}

int Texture::maxSize() {
    // The raster painter takes any size its memory holds; no GL is asked.
    if (drawsRaster()) return sizeLimit > 0 ? sizeLimit : (1 << 15);
    GLint gl = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl);
    if (gl <= 0) gl = 4096;  // no answer: a size every implementation takes
    // Example: a limit of 8192 with a GL limit of 16384 gives 8192.
    return sizeLimit > 0 ? std::min<int>(sizeLimit, gl) : int(gl);
}

void Texture::maxSize(int limit) { sizeLimit = limit > 0 ? limit : 0; }

Texture::~Texture() {
    // The first tile reuses name_, so it is skipped here and deleted once below; account(0) then
    // removes this texture's bytes from the total.
    for (const Tile& tile : tiles_)
        if (tile.name != name_) glDeleteTextures(1, &tile.name);
    if (name_ != 0) glDeleteTextures(1, &name_);
    account(0);
}

void Texture::account(long long bytes) const {
    // Only the difference from the last recorded size reaches the total, so calling it again with
    // a new size never counts twice.
    TextureMemory::add(bytes - bytes_);
    bytes_ = bytes;
}

void Texture::setParameters() const {
    // A mipmap filter is chosen only once levels exist; on a texture without them it would make
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    mipmapsBuilt_ ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

Texture* Texture::createFromBitmap(const Bitmap* bitmap) {
    if (!bitmap) return nullptr;
    auto* texture = new Texture();
    texture->loadBitmap(bitmap);
    if (!texture->loaded()) {
        // A failed load is deleted here so callers get null, not an empty texture.
        delete texture;
        return nullptr;
    }
    return texture;
}

void Texture::loadBitmap(const Bitmap* bitmap) {
    if (!bitmap) return;
    // A texture that already holds CPU pixels stays on the CPU, and a new one goes there when the
    // raster painter is current; one with a GL name stays on GL.
    if (pixels_ || (name_ == 0 && drawsRaster())) {
        loadPixels(bitmap);
        return;
    }
    const bool hadName = name_ != 0;
    if (!hadName) {
        glGenTextures(1, &name_);
        if (name_ == 0) {
            ORRA_LOG(LogError, "glGenTextures failed!");
            return;
        }
    }
    size_ = Vector3(float(bitmap->width()), float(bitmap->height()), 0);
    // A new lookup table drops the GL form made for the old one; drawGl() builds it again for the
    // current context.
    if (bitmap->colorLut() != colorLut_) {
        colorLut_ = bitmap->colorLut();
        lutGl_.reset();
    }

    // Rows are packed 4-byte pixels; reset any row settings someone left behind.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const int limit = maxSize();
    // Tiling is decided only at the first load: a tiled texture stays tiled and a whole one is
    // never split later. Example: limit 4096 and a 5000 x 3000 bitmap go to loadTiles().
    if (!tiles_.empty() || (!hadName && (bitmap->width() > limit || bitmap->height() > limit))) {
        loadTiles(bitmap, limit);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, name_);
    setParameters();
    if (hadName) {
        // The storage keeps the first bitmap's size; writing past it would be
        // a GL error that leaves the old pixels, so a larger bitmap is clipped.
        const int w = std::min(bitmap->width(), storageWidth_);
        const int h = std::min(bitmap->height(), storageHeight_);
        // A row length of the bitmap's width lets the clipped rectangle skip the rest of each
        // wider row.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, bitmap->width());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        bitmap->pixels());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, bitmap->width(), bitmap->height(), 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, bitmap->pixels());
        storageWidth_ = bitmap->width();
        storageHeight_ = bitmap->height();
        // Bytes are counted only when storage is allocated, not on later updates.
        account(storageBytes(mipmapsBuilt_));
    }
    // Levels built earlier are regenerated, or they would still show the old image.
    if (mipmapsBuilt_) glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Keeps the bitmap itself when the pixels stay on the CPU at the same storage size; otherwise
// loadBitmap() copies it and the bitmap is freed on return.
void Texture::takeBitmap(std::unique_ptr<Bitmap> bitmap) {
    if (!bitmap) return;
    const bool cpu = pixels_ || (name_ == 0 && drawsRaster());
    if (!cpu || (pixels_ && (bitmap->width() != storageWidth_ ||
                             bitmap->height() != storageHeight_))) {
        loadBitmap(bitmap.get());
        return;
    }
    cache_.reset();
    size_ = Vector3(float(bitmap->width()), float(bitmap->height()), 0);
    colorLut_.reset();  // converted below: drawn as they are
    if (!pixels_) {
        storageWidth_ = bitmap->width();
        storageHeight_ = bitmap->height();
        account(TextureMemory::bytesFor(storageWidth_, storageHeight_, false));
    }
    if (const std::shared_ptr<const ColorLut> lut = bitmap->colorLut()) {
        // The table is applied once here and removed from the bitmap so it is never applied again.
        convertThroughLut(bitmap->pixels(), bitmap->width(), bitmap->height(),
                          long(bitmap->width()) * 4, *lut);
        bitmap->colorLut(nullptr);
    }
    pixels_ = std::move(bitmap);
}

// The first call allocates storage at the bitmap's size and counts its bytes; every call copies
// row by row, since the two bitmaps' rows can differ in width.
void Texture::loadPixels(const Bitmap* bitmap) {
    cache_.reset();
    size_ = Vector3(float(bitmap->width()), float(bitmap->height()), 0);
    colorLut_.reset();  // converted below: drawn as they are
    if (!pixels_) {
        pixels_.reset(Bitmap::create(bitmap->width(), bitmap->height()));
        if (!pixels_) {
            ORRA_LOG(LogError, "no memory for a %d x %d texture", bitmap->width(),
                     bitmap->height());
            return;
        }
        storageWidth_ = bitmap->width();
        storageHeight_ = bitmap->height();
        account(TextureMemory::bytesFor(storageWidth_, storageHeight_, false));
    }
    // As with GL, later loads keep the first size: a larger bitmap is clipped.
    const int w = std::min(bitmap->width(), storageWidth_);
    const int h = std::min(bitmap->height(), storageHeight_);
    // Example: storage 100 x 50 and a 120 x 40 bitmap copy 40 rows of 100 pixels, each source row
    // starting 480 bytes after the last.
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels_->pixels() + size_t(y) * size_t(storageWidth_) * 4,
                    bitmap->pixels() + size_t(y) * size_t(bitmap->width()) * 4, size_t(w) * 4);
    if (const auto& lut = bitmap->colorLut())
        convertThroughLut(pixels_->pixels(), w, h, long(storageWidth_) * 4, *lut);
}

// Moves the CPU pixels into a GL texture: the count is zeroed first because loadBitmap() counts
// the GL storage afresh, and with pixels_ now null and no name it takes the GL path when no raster
// renderer is current.
void Texture::uploadPixels() {
    std::unique_ptr<Bitmap> cpu = std::move(pixels_);
    const Vector3 size = size_;
    cache_.reset();
    colorLut_.reset();  // the CPU pixels were converted when loaded
    storageWidth_ = storageHeight_ = 0;
    account(0);
    loadBitmap(cpu.get());
    // The storage may be larger than the last bitmap loaded into it.
    size_ = size;
}

long long Texture::storageBytes(bool withMipmaps) const {
    // Tiles are summed one by one since each has its own levels: a 5000 x 3000 image in 4096 tiles
    // without mipmaps gives 49,152,000 + 10,848,000 = 60,000,000 bytes.
    if (tiles_.empty()) return TextureMemory::bytesFor(storageWidth_, storageHeight_, withMipmaps);
    long long bytes = 0;
    for (const Tile& tile : tiles_)
        bytes += TextureMemory::bytesFor(tile.width, tile.height, withMipmaps);
    return bytes;
}

void Texture::buildMipmaps() const {
    // Set before the loop so setParameters() picks the mipmap filter; each tile gets its own
    // levels, and the total is counted again with them.
    mipmapsBuilt_ = true;
    auto build = [this](unsigned int name) {
        glBindTexture(GL_TEXTURE_2D, name);
        setParameters();
        glGenerateMipmap(GL_TEXTURE_2D);
    };
    if (tiles_.empty())
        build(name_);
    else
        for (const Tile& tile : tiles_) build(tile.name);
    glBindTexture(GL_TEXTURE_2D, 0);
    account(storageBytes(true));
}

// Screen pixels per texel along the quad's narrower direction, from three corners of dest
// projected with the current matrices and viewport. Example: 256 texels across drawn over 64
// pixels gives 0.25.
float Texture::pixelsPerTexel(const Frame& tex, const Frame& dest) const {
    Matrix4 modelView, projection;
    GLint vp[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView.array());
    glGetFloatv(GL_PROJECTION_MATRIX, projection.array());
    glGetIntegerv(GL_VIEWPORT, vp);
    const Matrix4 m = projection.mul(modelView);
    const float w = float(vp[2]), h = float(vp[3]);
    float ox, oy, ux, uy, vx, vy;
    // A corner behind the eye: the quad is seen edge-on or cut, take it as small.
    if (!m.project(dest.x, dest.y, w, h, &ox, &oy) ||
        !m.project(dest.x + dest.width, dest.y, w, h, &ux, &uy) ||
        !m.project(dest.x, dest.y + dest.height, w, h, &vx, &vy))
        return 0;
    const float texelsU = std::abs(tex.x1() - tex.x0()) * size_.x;
    const float texelsV = std::abs(tex.y1() - tex.y0()) * size_.y;
    if (texelsU <= 0 || texelsV <= 0) return 1;
    return std::min(std::hypot(ux - ox, uy - oy) / texelsU, std::hypot(vx - ox, vy - oy) / texelsV);
}

// Example: 5000 x 3000 with limit 4096 gives two tiles, 4096 x 3000 at x 0 and 904 x 3000 at x
// 4096. The first load allocates each tile; later loads only overwrite.
void Texture::loadTiles(const Bitmap* bitmap, int limit) {
    const bool first = tiles_.empty();
    if (first) {
        // A grid of textures no side of which exceeds the limit; the first
        // tile takes the name already generated.
        storageWidth_ = bitmap->width();
        storageHeight_ = bitmap->height();
        for (int y = 0; y < storageHeight_; y += limit) {
            for (int x = 0; x < storageWidth_; x += limit) {
                Tile tile{0, x, y, std::min(limit, storageWidth_ - x),
                          std::min(limit, storageHeight_ - y)};
                if (tiles_.empty()) {
                    tile.name = name_;
                } else {
                    glGenTextures(1, &tile.name);
                    if (tile.name == 0) {
                        ORRA_LOG(LogError, "glGenTextures failed!");
                        continue;
                    }
                }
                tiles_.push_back(tile);
            }
        }
        account(storageBytes(mipmapsBuilt_));
    }
    // Each tile reads its window out of the bitmap's full rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, bitmap->width());
    for (const Tile& tile : tiles_) {
        // Later loads write what the bitmap has of each tile's part.
        const int w = std::min(tile.width, bitmap->width() - tile.x);
        const int h = std::min(tile.height, bitmap->height() - tile.y);
        // A smaller later bitmap may not reach a tile at all; such tiles keep their old pixels.
        if (!first && (w <= 0 || h <= 0)) continue;
        const char* from =
            bitmap->pixels() + (size_t(tile.y) * size_t(bitmap->width()) + size_t(tile.x)) * 4;
        glBindTexture(GL_TEXTURE_2D, tile.name);
        setParameters();
        if (first)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tile.width, tile.height, 0, GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8_REV, from);
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                            from);
        if (mipmapsBuilt_) glGenerateMipmap(GL_TEXTURE_2D);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture::drawTiles(const Frame& tex, const Frame& dest) const {
    // Each tile draws the part of tex it holds, at the place that part takes in dest.
    const float W = float(storageWidth_), H = float(storageHeight_);
    const float du = tex.x1() - tex.x0(), dv = tex.y1() - tex.y0();
    if (du == 0 || dv == 0) return;
    auto X = [&](float u) { return dest.x + (u - tex.x0()) / du * dest.width; };
    auto Y = [&](float v) { return dest.y + dest.height - (v - tex.y0()) / dv * dest.height; };
    const float uMin = std::min(tex.x0(), tex.x1()), uMax = std::max(tex.x0(), tex.x1());
    const float vMin = std::min(tex.y0(), tex.y1()), vMax = std::max(tex.y0(), tex.y1());
    glDisable(GL_CULL_FACE);
    for (const Tile& tile : tiles_) {
        const float tu0 = tile.x / W, tu1 = (tile.x + tile.width) / W;
        const float tv0 = tile.y / H, tv1 = (tile.y + tile.height) / H;
        const float u0 = std::max(uMin, tu0), u1 = std::min(uMax, tu1);
        const float v0 = std::max(vMin, tv0), v1 = std::min(vMax, tv1);
        if (u0 >= u1 || v0 >= v1) continue;
        // Texture coordinates inside the tile.
        const float s0 = (u0 - tu0) / (tu1 - tu0), s1 = (u1 - tu0) / (tu1 - tu0);
        const float t0 = (v0 - tv0) / (tv1 - tv0), t1 = (v1 - tv0) / (tv1 - tv0);
        glBindTexture(GL_TEXTURE_2D, tile.name);
        glBegin(GL_POLYGON);
        glTexCoord2f(s0, t0);
        glVertex3f(X(u0), Y(v0), 0);
        glTexCoord2f(s1, t0);
        glVertex3f(X(u1), Y(v0), 0);
        glTexCoord2f(s1, t1);
        glVertex3f(X(u1), Y(v1), 0);
        glTexCoord2f(s0, t1);
        glVertex3f(X(u0), Y(v1), 0);
        glEnd();
    }
    glEnable(GL_CULL_FACE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture::bind() const { glBindTexture(GL_TEXTURE_2D, name_); }
void Texture::unbind() const { glBindTexture(GL_TEXTURE_2D, 0); }

void Texture::draw(const Frame& tex, Frame dest) const {
    // A current renderer decides how to draw (GlRenderer calls drawGl()); without one the texture
    // draws with GL directly.
    if (Renderer* r = currentRenderer())
        r->drawTexture(*this, tex, dest);
    else
        drawGl(tex, dest);
}

void Texture::drawGl(const Frame& tex, Frame dest) const {
    // Drawing is what tells a CPU texture that its scene now draws with GL;
    // the texture object itself is never shared between threads.
    if (name_ == 0 && pixels_) const_cast<Texture*>(this)->uploadPixels();
    if (name_ == 0) return;
    if (colorLut_ && !lutGl_) lutGl_ = ColorLutGl::forCurrentContext(colorLut_);
    // Built once, and only when mipmaps_ asks for them, the first time the image draws at fewer
    // than kMipmapBelow screen pixels per texel.
    if (mipmaps_ && !mipmapsBuilt_ && pixelsPerTexel(tex, dest) < kMipmapBelow) buildMipmaps();
    // The lookup table's GL state wraps only the quads.
    if (lutGl_) lutGl_->begin();
    drawQuads(tex, dest);
    if (lutGl_) lutGl_->end();
}

void Texture::drawQuads(const Frame& tex, const Frame& dest) const {
    if (!tiles_.empty()) {
        drawTiles(tex, dest);
        return;
    }
    bind();
    // The quad faces the viewer from both sides; the caller's culling state
    // (on in the 3-D view, off in the 2-D one) is put back afterwards.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    // The bitmap's top row (t = 0) goes to the larger y: upright with y up.
    glBegin(GL_POLYGON);
    glTexCoord2f(tex.x0(), tex.y0());
    glVertex3f(dest.x, dest.y + dest.height, 0);
    glTexCoord2f(tex.x1(), tex.y0());
    glVertex3f(dest.x + dest.width, dest.y + dest.height, 0);
    glTexCoord2f(tex.x1(), tex.y1());
    glVertex3f(dest.x + dest.width, dest.y, 0);
    glTexCoord2f(tex.x0(), tex.y1());
    glVertex3f(dest.x, dest.y, 0);
    glEnd();
    if (culling) glEnable(GL_CULL_FACE);
    unbind();
}

}  // namespace orra
