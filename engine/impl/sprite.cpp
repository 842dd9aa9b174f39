/*
 * Gives the base sprite its empty frame and texture answers, and passes each static shorthand on
 * to the image or text factory of the same arguments.
 */
#include "engine/impl/sprite.h"

#include "engine/impl/image_sprite.h"
#include "engine/impl/text_sprite.h"

namespace orra {

// A base sprite has no frames: -1 and null make a node's draw show nothing, and delay is never
// written.
int Sprite::frameAtTime(double, double*) { return -1; }
Texture* Sprite::textureAtTime(double, double*) { return nullptr; }
Texture* Sprite::textureAtFrame(int, double*) { return nullptr; }

Sprite* Sprite::imageSprite(const char* path) { return ImageSprite::createFromFile(path); }
Sprite* Sprite::imageSprite(const Bitmap* bitmap) { return ImageSprite::createFromBitmap(bitmap); }
Sprite* Sprite::textSprite(const char* text) { return TextSprite::create(text); }
Sprite* Sprite::textSprite(const char* text, float size, const Color& color) {
    return TextSprite::create(text, size, color);
}

}  // namespace orra
