#pragma once

#include <memory>
#include <vector>

#include "engine/impl/sprite.h"

namespace orra {

class ImageSource;

// A still or animated image. Frames are decoded lazily: a frame is decoded
// when it is first needed, uploaded to a texture when first drawn, and its
// pixels are freed then, so each frame is decoded at most once and costs one
// texture once it has been shown. The image source stays open for that.
//
// createFromFile, createWithCGImageSource and loadImageAtFrame make no GL
// calls and may run on any thread; the texture calls and the destructor need
// the engine context current.
class ImageSprite : public Sprite {
public:
    ImageSprite();
    ~ImageSprite() override;

    // Null (logged at debug level) when the file cannot be opened as an image
    // or holds no image. The caller owns the result.
    static ImageSprite* createFromFile(const char* path);
    // Takes ownership of source (also when it fails: null source gives null).
    static ImageSprite* createWithCGImageSource(ImageSource* source);
    // One frame holding a texture of the bitmap, which stays the caller's.
    // Null when the texture cannot be made. Needs the engine context.
    static ImageSprite* createFromBitmap(const Bitmap* bitmap);
    // One frame with delay 0 holding texture, which the sprite takes. Null
    // for a null texture.
    static ImageSprite* createWithTexture(Texture* texture);

    // Keeps source and reads frame count, delays and pixel size without
    // decoding any pixels.
    void loadWithCGImageSource(ImageSource* source);
    // Appends a frame of the given delay; the sprite takes the texture and
    // takes its size.
    void addTexture(Texture* texture, double delay);
    // Decodes frame i into its waiting slot unless it is decoded or uploaded
    // already; nothing for an index out of range or on failure (logged).
    void loadImageAtFrame(int i);

    // The one-argument forms of the base stay visible beside the overrides.
    using Sprite::textureAtFrame;
    using Sprite::textureAtTime;
    int frameAtTime(double time, double* delay) override;
    Texture* textureAtTime(double time, double* delay) override;
    Texture* textureAtFrame(int frame, double* delay) override;

    // The delay of frame i, or 0 out of range.
    double delayAtFrame(int i) const;
    // Whether frame i has been decoded and waits for its upload.
    bool hasBitmapAtFrame(int i) const;
    // Whether frame i is a texture already.
    bool hasTextureAtFrame(int i) const;
    // The open source, or null (still images made from a texture).
    ImageSource* source() const { return _source.get(); }

private:
    std::vector<std::unique_ptr<Texture>> _textures;
    std::vector<std::unique_ptr<Bitmap>> _bitmaps;
    std::vector<double> _delays;
    std::unique_ptr<ImageSource> _source;
};

}  // namespace orra
