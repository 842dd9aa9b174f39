#include "engine/gl/drawable.h"

#include "engine/gl/gl.h"
#include "engine/log.h"
#include "engine/util/bitmap.h"

namespace orra {

namespace {
int even(int v) { return v <= 0 ? 0 : v + (v & 1); }
}  // namespace

Drawable::Drawable() = default;

Drawable::~Drawable() {
    if (!_shared) {
        if (_framebuffer) glDeleteFramebuffers(1, &_framebuffer);
        if (_colorRenderbuffer) glDeleteRenderbuffers(1, &_colorRenderbuffer);
        if (_depthStencilRenderbuffer) glDeleteRenderbuffers(1, &_depthStencilRenderbuffer);
    }
}

Drawable* Drawable::createShared() {
    auto* d = new Drawable();
    d->_shared = true;
    return d;
}

Drawable* Drawable::create(int width, int height, int samples) {
    auto* d = new Drawable();
    d->_width = even(width);
    d->_height = even(height);
    d->_samples = samples < 0 ? 0 : samples;
    d->setupFBO();
    return d;
}

void Drawable::width(int w) { _width = even(w); }
void Drawable::height(int h) { _height = even(h); }

void Drawable::setupFBO() {
    if (_shared) return;
    glGenFramebuffers(1, &_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);

    glGenRenderbuffers(1, &_colorRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, _samples, GL_RGBA, _width, _height);

    glGenRenderbuffers(1, &_depthStencilRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthStencilRenderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, _samples, GL_DEPTH_STENCIL, _width, _height);

    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorRenderbuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthStencilRenderbuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencilRenderbuffer);

    _complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!_complete) {
        ORRA_LOG(LogError, "frame buffer not complete");
        return;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Drawable::blit(Drawable* target) { blit(target ? target->_framebuffer : 0u); }

void Drawable::blit(unsigned int fbo) {
    if (_shared) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
    glBlitFramebuffer(0, 0, _width, _height, 0, 0, _width, _height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
}

Bitmap* Drawable::bitmap() {
    // Reading an incomplete or multisampled framebuffer yields nothing; a
    // bitmap of undefined bytes would pass for a rendered frame.
    if (_width <= 0 || _height <= 0) return nullptr;
    if (!_shared && (!_complete || _samples > 0)) return nullptr;
    // The size may have changed since the last read.
    if (_bitmap && (_bitmap->width() != _width || _bitmap->height() != _height)) _bitmap.reset();
    if (!_bitmap) _bitmap.reset(Bitmap::create(_width, _height));
    if (!_bitmap) return nullptr;
    if (_framebuffer) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, _width, _height, GL_BGRA, GL_UNSIGNED_BYTE, _bitmap->pixels());
    return _bitmap.get();
}

void Drawable::begin() {
    if (_width > 0 && _height > 0) glViewport(0, 0, _width, _height);
    if (_framebuffer) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _framebuffer);
    glEnable(GL_MULTISAMPLE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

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
void Drawable::flush() { glFlush(); }
void Drawable::finish() { glFinish(); }

}  // namespace orra
