#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QImage;
class SerialQueue;

namespace mosa {
class ViewNode;
}
namespace orra {
class Bitmap;
class Image;
class ImageSprite;
class Scene;
class Sprite;
}  // namespace orra

// One image on the video timeline: the file, when it shows, how it is fitted and
// the view node that shows it (owned). Used on the thread that renders its timeline.
class VideoAssetClip {
public:
    VideoAssetClip();
    // Deletes the node; the timeline's GL context must be current if it holds an image.
    ~VideoAssetClip();
    VideoAssetClip(const VideoAssetClip&) = delete;
    VideoAssetClip& operator=(const VideoAssetClip&) = delete;

    // The scene layer of the node: lower layers are drawn behind higher ones.
    int layer() const { return layer_; }
    void setLayer(int layer) { layer_ = layer; }
    const std::string& file() const { return file_; }
    void setFile(std::string file) { file_ = std::move(file); }
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; }
    double duration() const { return duration_; }
    void setDuration(double d) { duration_ = d; }
    double endTime() const { return beginTime_ + duration_; }
    // "fullfill" covers the frame; anything else fits the image inside it, never enlarged.
    const std::string& scale() const { return scale_; }
    void setScale(std::string scale) { scale_ = std::move(scale); }
    mosa::ViewNode* node() const { return node_.get(); }
    // Takes the node (deleting the previous one).
    void setNode(mosa::ViewNode* node);

    // Whether the clip's image failed to load; a failed image is not tried again.
    bool loadFailed() const { return loadFailed_; }
    void setLoadFailed(bool failed) { loadFailed_ = failed; }

private:
    int layer_ = 0;
    std::string file_;
    double beginTime_ = 0;
    double duration_ = 0;
    std::string scale_;
    std::unique_ptr<mosa::ViewNode> node_;
    bool loadFailed_ = false;
};

// The timeline a video is rendered from: an offscreen scene of a fixed pixel size
// with its own headless GL context, and the clips, kept sorted by begin time. Each
// render at a time t gives the clips active at t their images (loaded lazily) and
// releases the images of all others, so only the clips around t hold memory.
//
// Created and used on one thread (its GL context stays current there); SVG files
// are rasterized on the main thread, which then hands the image back to the
// timeline's thread (the queue given to setQueue, or the thread that called
// renderAtTime). Without a Qt application SVG clips show nothing.
class VideoAsset {
public:
    // Null when no GL context or framebuffer of that size can be made. The context
    // is current on the calling thread afterwards.
    static VideoAsset* create(int width, int height);
    ~VideoAsset();
    VideoAsset(const VideoAsset&) = delete;
    VideoAsset& operator=(const VideoAsset&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    orra::Scene* scene() const { return scene_.get(); }
    // Sorted by begin time (clips with the same begin time in the order they were
    // added); owned by the timeline.
    const std::vector<VideoAssetClip*>& clips() const;
    // The end of the clip that begins last; 0 without clips.
    double duration() const;

    // Takes the clip. Adding N clips takes O(N log N) time in all: a clip that
    // begins no earlier than the last one goes at the end, and the list is sorted
    // and the scene's node tree rebuilt only when next used.
    void addClip(VideoAssetClip* clip);
    // Re-sorts the clips after their begin times changed.
    void sortClips();

    // Sets the clips up for t, renders the scene at t into the framebuffer, then
    // calls the callback: at once, unless an SVG file had to be rasterized, in which
    // case the callback runs later on the timeline's queue.
    void renderAtTime(double t, std::function<void()> callback);
    // The rendered frame as an image: B, G, R, A, the bottom row first. Owned by the
    // timeline and valid until the next call. Null on failure.
    orra::Image* CGImage();

    // Reading frames back without waiting for the GPU: startReadback copies the
    // frame just rendered into pixel-pack buffer `slot` (0 or 1); mapReadback waits
    // for that copy and returns its pixels (bottom row first, rows width * 4 bytes)
    // until unmapReadback. Null when the buffer cannot be mapped.
    bool startReadback(int slot);
    const unsigned char* mapReadback(int slot);
    void unmapReadback(int slot);

    void setupClipsForTime(double t, std::function<void()> callback);
    // Loads the listed clips, the one that begins last first, then calls the callback.
    void setupClips(std::vector<VideoAssetClip*> clips, std::function<void()> callback);
    // Gives the clip its image (taking the sprite; none shows nothing) and fits it.
    void setupClip(VideoAssetClip* clip, orra::Sprite* sprite);
    // A sprite of a rasterized SVG image, its size in points; null for an empty image.
    static orra::ImageSprite* NSImageToSprite(const QImage& image);

    // Where SVG results are handed back; without one they come back through the
    // main thread's event loop on the thread that asked (which must be the main one).
    void setQueue(SerialQueue* queue) { queue_ = queue; }
    // How many images were loaded (decoded) since creation, failures included.
    int loadCount() const { return loadCount_; }
    void makeCurrent();

private:
    VideoAsset(int width, int height);
    void loadNext(std::shared_ptr<std::vector<VideoAssetClip*>> list,
                  std::function<void()> callback);
    void rebuildScene();
    // The clip's image, its first frame decoded; null when it cannot be decoded.
    orra::Sprite* loadImage(const VideoAssetClip* clip);
    orra::Sprite* loadScaledStill(const std::string& path, float width, float height, float fit);

    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<orra::Scene> scene_;
    std::vector<std::unique_ptr<VideoAssetClip>> owned_;
    // Sorted unless unsorted_; the scene holds their nodes unless sceneStale_.
    mutable std::vector<VideoAssetClip*> sorted_;
    mutable bool unsorted_ = false;
    bool sceneStale_ = false;
    void sortIfNeeded() const;
    void rebuildSceneIfNeeded();
    unsigned int packBuffers_[2] = {0, 0};
    // Drawn by the raster painter: the frames read back, and the one CGImage() shows.
    bool readRaster(unsigned char* out) const;
    std::vector<unsigned char> rasterSlots_[2];
    std::unique_ptr<orra::Bitmap> rasterBitmap_;
    SerialQueue* queue_ = nullptr;
    int loadCount_ = 0;
};
