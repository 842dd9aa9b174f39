#pragma once

#include <climits>
#include <memory>
#include <vector>

#include "engine/impl/sprite.h"

namespace orra {

class ImageSource;

// A still or animated image. Frames are decoded lazily: a frame is decoded
// when it is first needed, uploaded to a texture when first drawn, and its
// pixels are freed then. The image source stays open for that.
//
// An animation keeps at most frameWindow() frames resident as textures: the
// frame shown and the ones shown just before it; older frames are dropped and
// decoded again when they come round. With decodeAhead() the next frames are
// decoded on a worker while the current one shows. A still image's texture is mipmapped.
// A still image may hold fewer pixels than its size (decoded to fit a
// display, see ImageSource::decodeToFit): it still draws at its size.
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
    ImageSource* source() const { return source_.get(); }
    // Closes the source of a still image whose texture is made, freeing what
    // it holds (an in-memory image's pixels, an open file); the texture
    // stays. Nothing for an animation or before the upload.
    void dropSource();

    // How many animation frames may be textures at once (at least 1). Set
    // when the source is loaded: as many frames as fit in kFrameWindowBytes,
    // at least 2 (a small animation stays resident whole).
    static constexpr long long kFrameWindowBytes = 64LL << 20;
    static constexpr int kDefaultFrameWindow = 8;
    int frameWindow() const { return frameWindow_; }
    void frameWindow(int frames) { frameWindow_ = frames < 1 ? 1 : frames; }
    // Animation frames decoded ahead on a worker: once frame i is shown,
    // frames i+1 ... i+frames (wrapping round) are decoded in the background,
    // so that showing them only uploads them. Frames decoded ahead that fall
    // out of that range are dropped. A frame needed while the worker decodes
    // is waited for, never decoded twice, and the decoder only moves forward.
    // 0 (the default): a frame decodes when it is shown, on the calling
    // thread. Nothing for a still image or a sprite without a source.
    void decodeAhead(int frames);
    int decodeAhead() const { return aheadFrames_; }
    // Whether textureAtFrame waits for (or decodes) a frame that is not
    // decoded yet (the default). Off, an animation's frames are decoded only
    // on the decode-ahead worker (with at least one frame ahead): a frame
    // not ready is asked for first and the frame shown last stands in for it
    // (textureFrame tells which), so the calling thread never decodes.
    bool waitsForFrames() const { return waitsForFrames_; }
    void waitsForFrames(bool on);
    int textureFrame(int frame) const override;
    // Frames decoded ahead and waiting to be shown, and whether frame i is one.
    int framesDecodedAhead() const;
    bool isDecodedAhead(int i) const;

    // Whether a still image's texture gets mipmaps (default); an image never
    // drawn smaller than it is goes without. Set before the first upload.
    bool mipmapped() const { return mipmapped_; }
    void mipmapped(bool on) { mipmapped_ = on; }
    // Frames that are textures now.
    int residentFrames() const { return int(resident_.size()); }
    // Whether frame 0 is held (decoded or uploaded) with fewer pixels than the
    // image has.
    bool isReduced() const;
    // The pixel size frame 0 is held at (decoded or uploaded); zero when neither.
    Vector3 heldSize() const;

private:
    struct Ahead;
    // Marks frame i as just shown and drops the least recently shown frames
    // beyond the window.
    void touch(int i);
    // With the window full, the least recently shown frame's texture when it
    // has bitmap's size: that frame is dropped, and its texture takes the next
    // frame's pixels in place of a new texture (on a software GL a new one
    // means fresh memory, cleared, every frame).
    std::unique_ptr<Texture> recycledTexture(const Bitmap& bitmap);
    // Moves frame i into its waiting slot: taken from the frames decoded
    // ahead, waited for while it is being decoded, else decoded here.
    void awaitAhead(int i);
    // Asks the worker for the frames after i that are neither textures nor decoded.
    void scheduleAhead(int i);
    // Takes frame i from the worker when it is decoded; else asks for it
    // first and says whether the worker found it damaged.
    void requestAhead(int i, bool* damaged);
    // Starts the worker when it has frames to decode and is not running.
    // Called with the worker's lock held.
    void startAhead();
    void stopAhead();

    std::vector<std::unique_ptr<Texture>> textures_;
    std::vector<std::unique_ptr<Bitmap>> bitmaps_;
    std::vector<double> delays_;
    // Shared with a worker decoding frames ahead, which may outlive the sprite.
    std::shared_ptr<ImageSource> source_;
    int frameWindow_ = kDefaultFrameWindow;
    bool mipmapped_ = true;
    bool waitsForFrames_ = true;
    int standIn_ = -1;  // the frame the last textureAtFrame showed in place of the one asked
    int aheadFrames_ = 0;
    int aheadFrom_ = -1;  // the frame the decode-ahead range last started after
    // The first frame of an animation that failed to decode (damaged data): it
    // and the frames after it are not decoded again, the last good frame
    // stands in for them. INT_MAX while every frame decodes.
    int damagedFrom_ = INT_MAX;
    std::shared_ptr<Ahead> ahead_;
    std::vector<int> resident_;  // frames with a texture, least recently shown first
};

}  // namespace orra
