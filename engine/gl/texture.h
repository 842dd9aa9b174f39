#pragma once

#include "engine/frame.h"
#include "engine/vector3.h"

namespace orra {

class Bitmap;

// One 2-D texture loaded from a Bitmap, drawn as a quad of any part of it.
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

    // The largest texture side: the GL's limit, or a smaller one set for
    // tests (0 restores the GL's).
    static int maxSize();
    static void maxSize(int limit);

    unsigned int name() const { return _name; }
    // The pixel size of the last loaded bitmap (width, height, 0).
    const Vector3& size() const { return _size; }
    float width() const { return _size.x; }
    float height() const { return _size.y; }

    void bind() const;
    void unbind() const;

    // Draws the part tex (texture coordinates 0...1, t = 0 being the bitmap's
    // top row) onto dest in the current model coordinates at z = 0, upright
    // in a y-up view. The current colour modulates the texels.
    void draw(const Frame& tex, Frame dest) const;

private:
    unsigned int _name = 0;
    Vector3 _size;
    int _storageWidth = 0;   // the size allocated by the first load
    int _storageHeight = 0;
};

}  // namespace orra
