#include "engine/gl/texture.h"

#include <algorithm>
#include <memory>

#include "engine/gl/gl.h"
#include "engine/log.h"
#include "engine/util/bitmap.h"

namespace orra {

namespace {

int sizeLimit = 0;  // set by tests; 0 means the GL's own limit

}  // namespace

int Texture::maxSize() {
    GLint gl = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl);
    if (gl <= 0) gl = 4096;  // no answer: a size every implementation takes
    return sizeLimit > 0 ? std::min<int>(sizeLimit, gl) : int(gl);
}

void Texture::maxSize(int limit) { sizeLimit = limit > 0 ? limit : 0; }

Texture::~Texture() {
    if (_name != 0) glDeleteTextures(1, &_name);
}

Texture* Texture::createFromBitmap(const Bitmap* bitmap) {
    if (!bitmap) return nullptr;
    auto* texture = new Texture();
    texture->loadBitmap(bitmap);
    if (texture->_name == 0) {
        delete texture;
        return nullptr;
    }
    return texture;
}

void Texture::loadBitmap(const Bitmap* bitmap) {
    if (!bitmap) return;
    const bool hadName = _name != 0;
    if (!hadName) {
        glGenTextures(1, &_name);
        if (_name == 0) {
            ORRA_LOG(LogError, "glGenTextures failed!");
            return;
        }
    }
    _size = Vector3(float(bitmap->width()), float(bitmap->height()), 0);

    glBindTexture(GL_TEXTURE_2D, _name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are packed 4-byte pixels; reset any row settings someone left behind.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (hadName) {
        // The storage keeps the first bitmap's size; writing past it would be
        // a GL error that leaves the old pixels, so a larger bitmap is clipped.
        const int w = std::min(bitmap->width(), _storageWidth);
        const int h = std::min(bitmap->height(), _storageHeight);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, bitmap->width());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        bitmap->pixels());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        // Too large for the GL: keep the image, at the largest size it takes.
        const int limit = maxSize();
        std::unique_ptr<Bitmap> fitted;
        const Bitmap* upload = bitmap;
        if (bitmap->width() > limit || bitmap->height() > limit) {
            const double k = double(limit) / std::max(bitmap->width(), bitmap->height());
            const int w = std::clamp(int(bitmap->width() * k), 1, limit);
            const int h = std::clamp(int(bitmap->height() * k), 1, limit);
            fitted.reset(bitmap->scaledCopy(w, h));
            if (fitted) upload = fitted.get();
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, upload->width(), upload->height(), 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, upload->pixels());
        _storageWidth = upload->width();
        _storageHeight = upload->height();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture::bind() const { glBindTexture(GL_TEXTURE_2D, _name); }
void Texture::unbind() const { glBindTexture(GL_TEXTURE_2D, 0); }

void Texture::draw(const Frame& tex, Frame dest) const {
    if (_name == 0) return;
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
