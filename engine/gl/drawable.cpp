/*
 * Builds and drives a scene's render target. create() makes an offscreen framebuffer object with a
 * colour and a packed depth-stencil renderbuffer, createShared() draws into whatever framebuffer
 * is bound, and createSized() only carries a size for a painter that uses no GL. A frame goes
 * begin(), the clear calls, drawing, then blit() to resolve into another framebuffer or bitmap()
 * to read the pixels back. shared_ means no GL object is owned, so setupFBO(), blit() and the
 * destructor do nothing; sizeOnly_ also makes begin() and bitmap() return before any GL call.
 */
#include "engine/gl/drawable.h"

#include "engine/gl/gl.h"
#include "engine/log.h"
#include "engine/util/bitmap.h"

namespace orra {

namespace {
// Rounds up to the next even number and maps zero or negatives to 0: 7 gives 8, 8 stays 8, -3
// gives 0.
int even(int v) { return v <= 0 ? 0 : v + (v & 1); }
}  // namespace

Drawable::Drawable() = default;

Drawable::~Drawable() {
    // Shared and size-only drawables never generated these names, so only an owning drawable
    // deletes them; names still 0 are skipped.
    if (!shared_) {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (colorRenderbuffer_) glDeleteRenderbuffers(1, &colorRenderbuffer_);
        if (depthStencilRenderbuffer_) glDeleteRenderbuffers(1, &depthStencilRenderbuffer_);
    }
}

Drawable* Drawable::createShared() {
    auto* d = new Drawable();
    d->shared_ = true;
    return d;
}

Drawable* Drawable::createSized(int width, int height) {
    auto* d = new Drawable();
    d->shared_ = true;  // owns no GL object
    // shared_ alone would still let begin() and bitmap() issue GL calls; this flag stops them.
    d->sizeOnly_ = true;
    d->width_ = even(width);
    d->height_ = even(height);
    return d;
}

Drawable* Drawable::create(int width, int height, int samples) {
    auto* d = new Drawable();
    d->width_ = even(width);
    d->height_ = even(height);
    // A negative sample count is stored as 0, single-sampled storage; above 0, bitmap() refuses to
    // read and blit() must resolve first.
    d->samples_ = samples < 0 ? 0 : samples;
    d->setupFBO();
    return d;
}

// Only the stored size changes: the renderbuffers keep their old size while begin(), blit() and
// bitmap() use the new one.
void Drawable::width(int w) { width_ = even(w); }
void Drawable::height(int h) { height_ = even(h); }

void Drawable::setupFBO() {
    if (shared_) return;
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);

    glGenRenderbuffers(1, &colorRenderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    // Colour and depth-stencil get the same sample count, which GL requires for a complete
    // framebuffer.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA, width_, height_);

    glGenRenderbuffers(1, &depthStencilRenderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencilRenderbuffer_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_STENCIL, width_, height_);

    // The one packed depth-stencil renderbuffer is attached at both the depth and the stencil
    // point, so they share one storage.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              colorRenderbuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              depthStencilRenderbuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depthStencilRenderbuffer_);

    // complete_ stays false on failure, and bitmap() then returns null.
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete_) {
        ORRA_LOG(LogError, "frame buffer not complete");
        return;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A null target resolves into framebuffer 0, the default one.
void Drawable::blit(Drawable* target) { blit(target ? target->framebuffer_ : 0u); }

void Drawable::blit(unsigned int fbo) {
    if (shared_) return;
    // A same-size colour copy with nearest filtering is the form a multisample resolve takes; the
    // read binding then points at fbo too, so later reads come from the target.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
}

Bitmap* Drawable::bitmap() {
    // Reading an incomplete or multisampled framebuffer yields nothing; a
    // bitmap of undefined bytes would pass for a rendered frame.
    if (width_ <= 0 || height_ <= 0 || sizeOnly_) return nullptr;
    if (!shared_ && (!complete_ || samples_ > 0)) return nullptr;
    // The size may have changed since the last read.
    if (bitmap_ && (bitmap_->width() != width_ || bitmap_->height() != height_)) bitmap_.reset();
    if (!bitmap_) bitmap_.reset(Bitmap::create(width_, height_));
    if (!bitmap_) return nullptr;
    // A shared drawable has no framebuffer of its own and reads from whatever the current context
    // has bound for reading.
    if (framebuffer_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
    // Alignment 4 and the natural row length give rows of exactly width * 4 bytes, the layout of a
    // bitmap made at this size.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, bitmap_->pixels());
    return bitmap_.get();
}

void Drawable::begin() {
    if (sizeOnly_) return;
    // A shared drawable is 0 x 0, so it keeps the viewport the context already has.
    if (width_ > 0 && height_ > 0) glViewport(0, 0, width_, height_);
    if (framebuffer_) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glEnable(GL_MULTISAMPLE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // Source factor ONE expects colours already multiplied by their alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The parameters below then go to texture 0, changing no named texture's filters.
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Stencil is not cleared here; GlRenderer clears it when its first clip is pushed.
void Drawable::clear(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void Drawable::clearColor(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

void Drawable::clearDepth() { glClear(GL_DEPTH_BUFFER_BIT); }
// flush() only submits queued commands; finish() blocks until they have run.
void Drawable::flush() { glFlush(); }
void Drawable::finish() { glFinish(); }

}  // namespace orra
