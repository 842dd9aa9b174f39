#pragma once

#include <memory>

#include "engine/impl/sprite.h"

namespace orra {

// A text rendered once into a texture: one frame, duration 0. Creating and
// deleting it needs the engine context current.
class TextSprite : public Sprite {
public:
    ~TextSprite() override;

    // White text at the default size (40).
    static TextSprite* create(const char* text);
    // size <= 0 keeps the default size. Null when the text lays out to
    // nothing (empty text included) or the texture cannot be made.
    static TextSprite* create(const char* text, float size, const Color& color);

    // The one-argument forms of the base stay visible beside the overrides.
    using Sprite::textureAtFrame;
    using Sprite::textureAtTime;
    int frameAtTime(double time, double* delay) override;
    Texture* textureAtTime(double time, double* delay) override;
    Texture* textureAtFrame(int frame, double* delay) override;

private:
    TextSprite() = default;
    std::unique_ptr<Texture> texture_;
};

}  // namespace orra
