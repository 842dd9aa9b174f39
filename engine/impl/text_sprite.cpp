/*
 * Renders a text once, through Text's bitmap, into one texture. Every frame or time query then
 * returns that texture with a zero delay, and the sprite's size is the bitmap's.
 */
#include "engine/impl/text_sprite.h"

#include "engine/gl/texture.h"
#include "engine/impl/text.h"
#include "engine/util/bitmap.h"

namespace orra {

TextSprite::~TextSprite() = default;

TextSprite* TextSprite::create(const char* text) { return create(text, 0, Color(1, 1, 1, 1)); }

TextSprite* TextSprite::create(const char* text, float size, const Color& color) {
    Text t(text);
    // Size 0 from the one-argument create keeps Text's default.
    if (size > 0) t.fontSize(size);
    t.fontColor(color);
    std::unique_ptr<Bitmap> bitmap(t.drawToBitmap());
    if (!bitmap) return nullptr;
    // The bitmap is needed only until the texture exists; it is freed on every return, so a failed
    // texture leaves nothing allocated.
    Texture* texture = Texture::createFromBitmap(bitmap.get());
    if (!texture) return nullptr;
    auto* sprite = new TextSprite();
    sprite->texture_.reset(texture);
    sprite->frames_ = 1;
    // The bitmap is exactly the laid-out text size; duration stays 0.
    sprite->size_ = Vector3(float(bitmap->width()), float(bitmap->height()), 0);
    return sprite;
}

// Any time maps to frame 0.
int TextSprite::frameAtTime(double, double* delay) {
    if (delay) *delay = 0;
    return 0;
}

Texture* TextSprite::textureAtTime(double, double* delay) {
    if (delay) *delay = 0;
    return texture_.get();
}

Texture* TextSprite::textureAtFrame(int, double* delay) {
    if (delay) *delay = 0;
    return texture_.get();
}

}  // namespace orra
