#pragma once

#include <memory>

class QImage;
class QTransform;

namespace orra {

class Image;

// 2-D drawing straight into caller memory: width x height pixels of blue,
// green, red, alpha bytes, premultiplied, rows of width * 4 bytes, top row
// first (the Bitmap layout). Coordinates start at the top-left corner with y
// pointing down, one unit per pixel; translate(0, height) then scale(1, -1)
// flips everything drawn afterwards vertically.
//
// The memory must outlive the context. Needs no GL context; one thread at a
// time.
class DrawingContext {
public:
    enum class BlendMode {
        Normal,  // source over destination
        Copy,    // source replaces destination, alpha included
    };

    ~DrawingContext();
    DrawingContext(const DrawingContext&) = delete;
    DrawingContext& operator=(const DrawingContext&) = delete;

    // Null when pixels is null or the size is not positive. The caller owns it.
    static DrawingContext* create(void* pixels, int width, int height);

    int width() const;
    int height() const;

    void blendMode(BlendMode mode);
    void translate(float dx, float dy);
    void scale(float sx, float sy);
    // Sets every pixel to transparent (all bytes 0), whatever the transform.
    void clear();
    // Draws image scaled to exactly the rectangle (x, y, width, height),
    // smoothly filtered. Nothing when image is null.
    void drawImage(const Image* image, float x, float y, float width, float height);
    // An independent image of the pixels at this moment; the caller owns it.
    Image* createImage() const;

    // Qt views of the state, for the painting code of engine/platform/: the
    // image over the caller's memory, the current transform and blend mode.
    QImage& qimage();
    QTransform qtransform() const;
    BlendMode blendMode() const;

private:
    DrawingContext();
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace orra
