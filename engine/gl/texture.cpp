#include "engine/gl/texture.h"

#include <algorithm>

#include "engine/gl/gl.h"
#include "engine/log.h"
#include "engine/util/bitmap.h"

namespace orra {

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
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, bitmap->width(), bitmap->height(), 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, bitmap->pixels());
        _storageWidth = bitmap->width();
        _storageHeight = bitmap->height();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture::bind() const { glBindTexture(GL_TEXTURE_2D, _name); }
void Texture::unbind() const { glBindTexture(GL_TEXTURE_2D, 0); }

void Texture::draw(const Frame& tex, Frame dest) const {
    if (_name == 0) return;
    bind();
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
    glEnable(GL_CULL_FACE);
    unbind();
}

}  // namespace orra
