#pragma once

#include <memory>

#include "engine/color.h"

namespace orra {

class Bitmap;

// A scene's render target: either the framebuffer of a context someone else
// owns (shared) or an offscreen framebuffer object with a colour and a
// depth-stencil renderbuffer. Offscreen sizes are always even.
// Every call except the accessors, the destructor included, needs the GL
// context that made the drawable current on the calling thread (a Scene
// makes its own context current before deleting its drawable).
class Drawable {
public:
    Drawable();
    ~Drawable();
    Drawable(const Drawable&) = delete;
    Drawable& operator=(const Drawable&) = delete;

    // Renders into whatever framebuffer the current context has bound; 0 x 0.
    static Drawable* createShared();
    // Only a size, for a scene that another backend (the raster painter) draws:
    // no GL call is ever made for it and bitmap() is null. Even sizes, as create().
    static Drawable* createSized(int width, int height);
    // An offscreen framebuffer, odd sizes rounded up to even, negative ones
    // taken as 0. Owned by the caller. Check complete() before relying on it.
    static Drawable* create(int width, int height, int samples);

    int width() const { return width_; }
    int height() const { return height_; }
    int samples() const { return samples_; }
    bool shared() const { return shared_; }
    // Stored made even; the framebuffer is not rebuilt.
    void width(int w);
    void height(int h);
    void samples(int s) { samples_ = s; }
    unsigned int framebuffer() const { return framebuffer_; }
    // Whether setupFBO() produced a complete framebuffer.
    bool complete() const { return complete_; }

    // Creates the framebuffer object and renderbuffers (logs if incomplete).
    void setupFBO();
    // Resolves this framebuffer into target's (the default one for null);
    // this is how a multisampled drawable is read.
    void blit(Drawable* target);
    void blit(unsigned int framebuffer);
    // Reads the pixels back: B, G, R, A bytes, the bottom row first. Owned by
    // the drawable and overwritten by the next call. Null when there is
    // nothing to read (no pixels, or an incomplete or multisampled framebuffer).
    Bitmap* bitmap();

    // Viewport, framebuffer binding and the per-frame drawing state
    // (depth test, premultiplied blending, textures modulated by the colour).
    void begin();
    void clear() { clear(0, 0, 0, 0); }
    void clear(float r, float g, float b, float a);
    void clearColor(float r, float g, float b, float a);
    void clearColor(const Color& c) { clearColor(c.r, c.g, c.b, c.a); }
    void clearDepth();
    void flush();
    void finish();

private:
    int width_ = 0;
    int height_ = 0;
    int samples_ = 0;
    bool shared_ = false;
    unsigned int framebuffer_ = 0;
    unsigned int colorRenderbuffer_ = 0;
    unsigned int depthStencilRenderbuffer_ = 0;
    bool complete_ = false;
    bool sizeOnly_ = false;
    std::unique_ptr<Bitmap> bitmap_;
};

}  // namespace orra
