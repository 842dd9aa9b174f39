#pragma once

#include "engine/color.h"
#include "engine/vector3.h"

namespace orra {

class Bitmap;
class Texture;

// Something drawable as a sequence of textured frames over time: a still
// image (one frame), an animation (many frames, each with its delay) or a
// rendered text. Frame times are in seconds from the start of the sequence.
//
// Calls that return textures may create them and need the engine context
// current on the calling thread; deleting a sprite deletes its textures and
// needs it too. A sprite is used by one thread at a time.
class Sprite {
public:
    Sprite() = default;
    virtual ~Sprite() = default;
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    // The frame shown at time, or -1 when there is none. Where delay is not
    // null it receives that frame's delay.
    virtual int frameAtTime(double time, double* delay);
    // The texture shown at time, or null.
    virtual Texture* textureAtTime(double time, double* delay);
    // The texture of frame number frame, or null.
    virtual Texture* textureAtFrame(int frame, double* delay);

    // The frame whose picture the last textureAtFrame(frame) returned: frame
    // itself, unless its pixels were not ready and an earlier frame stood in.
    virtual int textureFrame(int frame) const { return frame; }

    Texture* texture() { return textureAtFrame(0, nullptr); }
    Texture* textureAtTime(double t) { return textureAtTime(t, nullptr); }
    Texture* textureAtFrame(int i) { return textureAtFrame(i, nullptr); }

    int frames() const { return frames_; }
    void frames(int n) { frames_ = n; }
    // The sum of all frame delays, seconds.
    double duration() const { return duration_; }
    void duration(double d) { duration_ = d; }
    const Vector3& size() const { return size_; }
    float width() const { return size_.x; }
    float height() const { return size_.y; }
    void width(float w) { size_.x = w; }
    void height(float h) { size_.y = h; }

    // Shorthands for the concrete factories; the caller owns the result.
    static Sprite* imageSprite(const char* path);
    static Sprite* imageSprite(const Bitmap* bitmap);
    static Sprite* textSprite(const char* text);
    static Sprite* textSprite(const char* text, float size, const Color& color);

protected:
    int frames_ = 0;
    double duration_ = 0;
    Vector3 size_;
};

}  // namespace orra
