#pragma once

#include <memory>
#include <vector>

#include "engine/frame.h"
#include "engine/vector3.h"

namespace orra {

class Bitmap;
class ColorLutGl;
struct ColorLut;

// What a backend keeps beside a texture's pixels to draw them faster (the
// raster painter's halved copies); dropped whenever the pixels change.
class TextureCache {
public:
    virtual ~TextureCache() = default;
};

// One 2-D texture loaded from a Bitmap, drawn as a quad of any part of it.
//
// A texture loaded while the current engine context draws with the raster
// painter keeps its pixels on the CPU (pixels()) and makes no GL call at all;
// otherwise it is a GL texture, as follows. A CPU texture drawn with GL (its
// scene moved from the raster painter to a GL surface) becomes a GL texture
// at that draw and gives its CPU pixels up.
//
// A bitmap larger than the GL's largest texture side is stored at full size
// in tiles, each a texture of its own, and drawn tile by tile. A mipmapped
// texture (mipmaps(true) before the first load) builds its mipmap chain the
// first time it is drawn at less than half its size, and from then on once
// per upload, filtering trilinearly. Until then it is drawn bilinearly, which
// loses nothing down to half size: building the chain is a shader pass that a
// software GL compiles on first use, too slow for an image that is never
// shown small (every image shown at about its own size, the first one at
// start-up included).
//
// Every texture's storage is counted in TextureMemory (bytes of all levels).
//
// Every call except the accessors, the destructor included, needs a GL
// context of the share group that created it current on the calling thread.
class Texture {
public:
    Texture() = default;
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // A new texture holding bitmap's pixels; null (logged) when no texture
    // name can be had, or when bitmap is null. The bitmap stays the caller's.
    static Texture* createFromBitmap(const Bitmap* bitmap);

    // The first load allocates the texture at the bitmap's size; later loads
    // replace the pixels in place and must not be larger than the first.
    // A larger bitmap is clipped to the texture's storage. A first bitmap
    // beyond the GL's largest texture side is stored scaled down to fit
    // (size() still reports the bitmap's size, so it draws as large).
    void loadBitmap(const Bitmap* bitmap);
    // As loadBitmap, for a bitmap the caller has no more use for: a CPU
    // texture takes its pixels instead of copying them when it can (on the
    // first load, or a bitmap of the storage's size). Consumed either way.
    void takeBitmap(std::unique_ptr<Bitmap> bitmap);

    // Whether the texture gets mipmaps once drawn small; set before the first load.
    bool mipmaps() const { return mipmaps_; }
    void mipmaps(bool on) { mipmaps_ = on; }
    // Whether the mipmap chain exists (it is built by the first minified draw).
    bool mipmapsBuilt() const { return mipmapsBuilt_; }
    // The drawing scale below which mipmaps are built: window pixels per texel.
    static constexpr float kMipmapBelow = 0.5f;
    // The GL memory this texture holds, all tiles and levels, in bytes.
    long long bytes() const { return bytes_; }
    // How many textures the image is stored in (1 unless tiled).
    int tileCount() const { return tiles_.empty() ? (name_ ? 1 : 0) : int(tiles_.size()); }

    // The largest texture side: the GL's limit, or a smaller one set for
    // tests (0 restores the GL's).
    static int maxSize();
    static void maxSize(int limit);

    unsigned int name() const { return name_; }
    // Whether a load succeeded: a GL texture has a name, a CPU one its pixels.
    bool loaded() const { return name_ != 0 || pixels_; }
    // The pixel size of the last loaded bitmap (width, height, 0).
    const Vector3& size() const { return size_; }
    float width() const { return size_.x; }
    float height() const { return size_.y; }

    void bind() const;
    void unbind() const;

    // Draws the part tex (texture coordinates 0...1, t = 0 being the bitmap's
    // top row) onto dest in the current model coordinates at z = 0, upright
    // in a y-up view. The current colour modulates the texels. Texels of a
    // bitmap that came with a colour conversion (Bitmap::colorLut) are drawn
    // converted.
    // It goes through the current engine context's renderer.
    void draw(const Frame& tex, Frame dest) const;
    // The same with GL, for the GL renderer; nothing for a CPU texture.
    void drawGl(const Frame& tex, Frame dest) const;

    // The pixels of a CPU texture (colour already converted), or null for a
    // GL texture. Its cache is the drawing backend's to fill.
    const Bitmap* pixels() const { return pixels_.get(); }
    TextureCache* cache() const { return cache_.get(); }
    void cache(std::unique_ptr<TextureCache> c) const { cache_ = std::move(c); }

    // The colour conversion the texels are drawn through; null for none.
    const std::shared_ptr<const ColorLut>& colorLut() const { return colorLut_; }

private:
    struct Tile {
        unsigned int name;
        int x, y, width, height;  // the part of the bitmap it holds, in pixels
    };
    void setParameters() const;
    void account(long long bytes) const;
    long long storageBytes(bool withMipmaps) const;
    // Window pixels per texel of tex drawn onto dest under the current matrices
    // and viewport, along the more minified axis.
    float pixelsPerTexel(const Frame& tex, const Frame& dest) const;
    void buildMipmaps() const;
    void loadTiles(const Bitmap* bitmap, int limit);
    void loadPixels(const Bitmap* bitmap);
    void drawTiles(const Frame& tex, const Frame& dest) const;
    // Moves a CPU texture's pixels into GL storage, keeping its size.
    void uploadPixels();
    void drawQuads(const Frame& tex, const Frame& dest) const;

    unsigned int name_ = 0;
    bool mipmaps_ = false;
    // Drawing builds the chain (and counts its bytes) on first need.
    mutable bool mipmapsBuilt_ = false;
    mutable long long bytes_ = 0;
    std::vector<Tile> tiles_;  // empty unless the bitmap exceeded the GL's limit
    Vector3 size_;
    int storageWidth_ = 0;  // the size allocated by the first load
    int storageHeight_ = 0;
    std::shared_ptr<const ColorLut> colorLut_;   // the last loaded bitmap's
    mutable std::shared_ptr<ColorLutGl> lutGl_;  // its GL objects, made at the first draw
    std::unique_ptr<Bitmap> pixels_;             // a CPU texture's pixels
    mutable std::unique_ptr<TextureCache> cache_;
};

// The GL memory held by all textures, against one budget that image holders
// (the viewer's node manager) keep within. Counting is process-wide and
// thread-safe; textures count themselves as they load and die.
class TextureMemory {
public:
    static constexpr long long kDefaultBudget = 512LL << 20;
    static long long used();
    // The largest used() seen since the last resetPeak().
    static long long peak();
    static void resetPeak();
    static long long budget();
    // Bytes; 0 or less restores the default.
    static void budget(long long bytes);
    // What a still bitmap of width x height costs as a texture (with mipmaps:
    // all levels), for holders that decide before uploading.
    static long long bytesFor(int width, int height, bool mipmaps);
    // Called by Texture.
    static void add(long long delta);
};

}  // namespace orra
