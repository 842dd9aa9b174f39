/*
 * Builds video frames from image clips placed in time. create() picks either a raster scene or a
 * GL context with an offscreen drawable. Clips kept in owned_ are listed in sorted_ by begin time,
 * sorted lazily, and the scene's nodes are rebuilt from them when sceneStale_ is set.
 * renderAtTime() first gives each clip active at t a sprite and drops the sprites of inactive
 * ones, loading SVGs through the Qt main thread, and only then renders. Frames come back through
 * CGImage() or through two readback slots, started, mapped and unmapped in turn.
 */
#include "export/video_asset.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/backend.h"
#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/gl/gl.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/log.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"
#include "engine/raster/raster_renderer.h"
#include "engine/scene.h"
#include "engine/util/bitmap.h"
#include "export/serial_queue.h"
#include "stage/image_to_sprite.h"
#include "stage/view_node.h"
#include "svg/svgview.h"

namespace {

// Only the text after the last dot is the extension, and a dot before the last slash belongs to a
// folder name: "x.SVG" matches, "a.svg/b" does not.
bool isSvg(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == "svg";
}

}  // namespace

// --- VideoAssetClip -------------------------------------------------------------------

VideoAssetClip::VideoAssetClip() : node_(std::make_unique<mosa::ViewNode>()) {}
VideoAssetClip::~VideoAssetClip() = default;

void VideoAssetClip::setNode(mosa::ViewNode* node) { node_.reset(node); }

// --- VideoAsset -----------------------------------------------------------------------

VideoAsset::VideoAsset(int width, int height) : width_(width), height_(height) {}

// Null for a non-positive size or when any part of the scene cannot be made; both backends start
// with an opaque black background.
VideoAsset* VideoAsset::create(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    if (orra::preferredBackend() == orra::Backend::Raster) {
        // Drawn by the raster painter: no GL library is loaded for it.
        auto* asset = new VideoAsset(width, height);
        asset->scene_.reset(orra::createRasterScene(width, height));
        if (!asset->scene_ || !orra::rasterImage(asset->scene_.get()) ||
            orra::rasterImage(asset->scene_.get())->isNull()) {
            delete asset;
            return nullptr;
        }
        asset->scene_->backgroundColor(orra::Color(0, 0, 0, 1));
        return asset;
    }
    orra::Context* context = orra::Context::create();
    if (!context) return nullptr;
    // The framebuffer belongs to the context just made current.
    orra::Drawable* drawable = orra::Drawable::create(width, height, 0);
    // The scene does not exist yet, so the drawable and context are deleted here.
    if (!drawable->complete()) {
        delete drawable;
        delete context;
        return nullptr;
    }
    auto* asset = new VideoAsset(width, height);
    asset->scene_.reset(orra::Scene::createWith(context, drawable));
    if (!asset->scene_) {
        delete asset;
        return nullptr;
    }
    asset->scene_->backgroundColor(orra::Color(0, 0, 0, 1));
    return asset;
}

// An asset without a scene holds nothing of GL's and makes no context current. Otherwise the
// context goes current first, because deleting the pack buffers and the clips' textures are GL
// calls; a nonzero first buffer means both were generated together.
VideoAsset::~VideoAsset() {
    if (!scene_) return;
    makeCurrent();
    if (packBuffers_[0]) glDeleteBuffers(2, packBuffers_);
    // Clips (with their nodes and textures) go while the context still exists.
    scene_->removeAllNodes();
    // sorted_ only points at the clips owned_ holds, so it is emptied first.
    sorted_.clear();
    owned_.clear();
    scene_.reset();
}

void VideoAsset::makeCurrent() {
    if (scene_) scene_->context()->makeCurrent();
}

double VideoAsset::duration() const {
    const std::vector<VideoAssetClip*>& clips = this->clips();
    // The end of the clip that begins last: clips [0,10) and [2,5) give 5.
    return clips.empty() ? 0 : clips.back()->endTime();
}

const std::vector<VideoAssetClip*>& VideoAsset::clips() const {
    // Sorting on read keeps the order by begin time even after out-of-order adds.
    sortIfNeeded();
    return sorted_;
}

void VideoAsset::addClip(VideoAssetClip* clip) {
    if (!clip) return;
    owned_.emplace_back(clip);
    // Only a clip beginning before the current last one needs a sort; every add makes the scene
    // stale because the new node is not in it yet.
    if (!sorted_.empty() && clip->beginTime() < sorted_.back()->beginTime()) unsorted_ = true;
    sorted_.push_back(clip);
    sceneStale_ = true;
}

void VideoAsset::sortClips() {
    // Forces a sort and a rebuild even with both flags clear, for begin times or layers changed
    // after the clips were added.
    unsorted_ = true;
    sceneStale_ = true;
    sortIfNeeded();
}

void VideoAsset::sortIfNeeded() const {
    if (!unsorted_) return;
    // Stable: clips that begin together keep the order they were added in, which is also the order
    // their nodes enter the scene.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const VideoAssetClip* a, const VideoAssetClip* b) {
                         return a->beginTime() < b->beginTime();
                     });
    unsorted_ = false;
}

void VideoAsset::rebuildSceneIfNeeded() {
    if (!sceneStale_) return;
    sortIfNeeded();
    rebuildScene();
    sceneStale_ = false;
}

void VideoAsset::rebuildScene() {
    // Layer roots are deleted; the clip nodes under them are only detached.
    scene_->removeAllNodes();
    // Each node goes under its clip's layer, in begin order; layer 0 is left selected afterwards.
    for (VideoAssetClip* clip : sorted_) {
        scene_->layer(clip->layer());
        scene_->addNode(clip->node());
    }
    scene_->layer(0);
}

void VideoAsset::renderAtTime(double t, std::function<void()> callback) {
    // Rendering and the callback run only after every active clip has its sprite; when an SVG has
    // to be loaded, that happens later on the queue, not inside this call.
    setupClipsForTime(t, [this, t, callback = std::move(callback)] {
        makeCurrent();
        rebuildSceneIfNeeded();
        scene_->view3D();
        scene_->renderAtTime(t);
        if (callback) callback();
    });
}

// The raster frame in the GL's read-back order: the bottom row first.
bool VideoAsset::readRaster(unsigned char* out) const {
    const QImage* frame = orra::rasterImage(scene_.get());
    if (!frame || frame->isNull()) return false;
    const size_t row = size_t(frame->width()) * 4;
    for (int y = 0; y < frame->height(); ++y)
        std::memcpy(out + size_t(frame->height() - 1 - y) * row, frame->constScanLine(y), row);
    return true;
}

orra::Image* VideoAsset::CGImage() {
    makeCurrent();
    // Raster frames are flipped into one bitmap, made at the drawable's size on first use and
    // reused for every later frame.
    if (orra::rasterImage(scene_.get())) {
        orra::Drawable* drawable = scene_->drawable();
        if (!rasterBitmap_)
            rasterBitmap_.reset(orra::Bitmap::create(drawable->width(), drawable->height()));
        if (!rasterBitmap_ ||
            !readRaster(reinterpret_cast<unsigned char*>(rasterBitmap_->pixels())))
            return nullptr;
        return rasterBitmap_->CGImage();
    }
    orra::Bitmap* bitmap = scene_->drawable()->bitmap();
    return bitmap ? bitmap->CGImage() : nullptr;
}

bool VideoAsset::startReadback(int slot) {
    // Two slots let one frame's copy run while the other frame's pixels are mapped and read.
    if (slot < 0 || slot > 1) return false;
    makeCurrent();
    if (const QImage* frame = orra::rasterImage(scene_.get())) {
        // The CPU frame is copied now; mapping it later waits for nothing.
        rasterSlots_[slot].resize(size_t(frame->width()) * frame->height() * 4);
        return readRaster(rasterSlots_[slot].data());
    }
    orra::Drawable* drawable = scene_->drawable();
    const GLsizeiptr bytes = GLsizeiptr(drawable->width()) * drawable->height() * 4;
    // Both buffers are made once, at the drawable's current size, and reused after that.
    if (!packBuffers_[0]) {
        glGenBuffers(2, packBuffers_);
        for (unsigned int buffer : packBuffers_) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
            glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
        }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawable->framebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[slot]);
    // Alignment 4 with row length 0 packs rows tightly at width x 4 bytes, the layout mapReadback
    // hands out.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Into the buffer: the call returns before the copy is done.
    glReadPixels(0, 0, drawable->width(), drawable->height(), GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

const unsigned char* VideoAsset::mapReadback(int slot) {
    if (slot < 0 || slot > 1) return nullptr;
    // Raster slots are plain copies, empty until startReadback has filled them.
    if (orra::rasterImage(scene_.get()))
        return rasterSlots_[slot].empty() ? nullptr : rasterSlots_[slot].data();
    if (!packBuffers_[slot]) return nullptr;
    makeCurrent();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[slot]);
    // Mapping waits for that slot's pending glReadPixels; the pointer stays valid until
    // unmapReadback, even with the buffer unbound.
    void* pixels = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return static_cast<const unsigned char*>(pixels);
}

void VideoAsset::unmapReadback(int slot) {
    if (slot < 0 || slot > 1 || !packBuffers_[slot]) return;
    makeCurrent();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[slot]);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void VideoAsset::setupClipsForTime(double t, std::function<void()> callback) {
    makeCurrent();
    rebuildSceneIfNeeded();
    std::vector<VideoAssetClip*> load;
    for (VideoAssetClip* clip : sorted_) {
        // Active over [begin, end): a clip from 2 to 5 shows at t = 2 but not at t = 5.
        const bool active = clip->beginTime() <= t && t < clip->endTime();
        orra::SpriteNode* content = clip->node()->content();
        // Clips that failed once are not loaded again; clips outside their interval give up their
        // sprite and load again if they become active.
        if (active && !content->sprite() && !clip->loadFailed())
            load.push_back(clip);
        else if (!active && content->sprite())
            content->sprite(nullptr);
    }
    setupClips(std::move(load), std::move(callback));
}

void VideoAsset::setupClips(std::vector<VideoAssetClip*> clips, std::function<void()> callback) {
    // The list is shared so the SVG continuations keep taking from the same remaining clips.
    loadNext(std::make_shared<std::vector<VideoAssetClip*>>(std::move(clips)), std::move(callback));
}

void VideoAsset::loadNext(std::shared_ptr<std::vector<VideoAssetClip*>> list,
                          std::function<void()> callback) {
    // Takes clips from the back. Other images load inside this loop; an SVG returns here and its
    // continuation calls loadNext again, so the callback runs once, after the last clip.
    while (!list->empty()) {
        VideoAssetClip* clip = list->back();
        list->pop_back();
        ++loadCount_;
        if (isSvg(clip->file())) {
            QCoreApplication* app = QCoreApplication::instance();
            // Without a Qt application there is no main thread to rasterize on; the clip is marked
            // failed so it is not tried again.
            if (!app) {
                ORRA_LOG(orra::LogDebug, "failed to load image %s", clip->file().c_str());
                setupClip(clip, nullptr);
                continue;
            }
            // The rasterizer lives on the main thread; the image comes back to the
            // timeline's thread, where its texture is made.
            SerialQueue* queue = queue_;
            const QString path = QFile::decodeName(QByteArray::fromStdString(clip->file()));
            QMetaObject::invokeMethod(
                app,
                [this, clip, list, callback, queue, path] {
                    auto* svg = new SVGView();
                    svg->loadSVGFile(
                        path, [this, clip, list, callback, queue, svg](const SVGViewLoadResult&) {
                            QImage image = svg->snapshot();
                            svg->close();
                            svg->deleteLater();
                            auto resume = [this, clip, list, callback, image] {
                                makeCurrent();
                                setupClip(clip, image.isNull() ? nullptr : NSImageToSprite(image));
                                loadNext(list, callback);
                            };
                            // With no queue_, resume runs at once on the main thread, inside the
                            // SVG callback.
                            if (queue)
                                queue->async(resume);
                            else
                                resume();
                        });
                },
                Qt::QueuedConnection);
            return;
        }
        makeCurrent();
        setupClip(clip, loadImage(clip));
    }
    if (callback) callback();
}

orra::Sprite* VideoAsset::loadImage(const VideoAssetClip* clip) {
    std::unique_ptr<orra::Sprite> sprite(orra::Sprite::imageSprite(clip->file().c_str()));
    auto* image = dynamic_cast<orra::ImageSprite*>(sprite.get());
    // Null when the file is not an image sprite, has no frames, or its first frame does not
    // decode.
    if (!image || image->frames() == 0) return nullptr;
    // The video is BT.709, sRGB's primaries, whatever this display shows.
    if (orra::ImageSource* source = image->source()) source->srgbTarget(true);
    if (image->frames() == 1) {
        // A still image larger than it shows is decoded at the size it shows: a
        // camera photo takes a few megabytes instead of a hundred, and is scaled
        // down smoothly rather than sampled.
        const float w = image->width(), h = image->height();
        // The scale that fits the image to the frame: 4000 x 3000 into 1920 x 1080 gives min(0.48,
        // 0.36) = 0.36, or 0.48 for fullfill, which covers the frame. Only fit < 1 tries the
        // smaller decode, and if that fails the full image is decoded.
        const float fit = clip->scale() == "fullfill" ? std::max(width_ / w, height_ / h)
                                                      : std::min(width_ / w, height_ / h);
        if (fit < 1) {
            orra::Sprite* scaled = loadScaledStill(clip->file(), w, h, fit);
            if (scaled) return scaled;
        }
    }
    // The first frame is decoded now: a file whose header reads but whose pixels do
    // not is a failed image, not one to decode again at every frame.
    image->loadImageAtFrame(0);
    if (!image->hasBitmapAtFrame(0)) return nullptr;
    return sprite.release();
}

orra::Sprite* VideoAsset::loadScaledStill(const std::string& path, float w, float h, float fit) {
    // Decoded by the image source (and so by the sandboxed decoder helpers
    // when they run) at about the size it shows, in sRGB, the colour space
    // of the video's BT.709 frames, then scaled smoothly to that size.
    const QSize target(std::max(1, int(std::ceil(w * fit))), std::max(1, int(std::ceil(h * fit))));
    std::unique_ptr<orra::ImageSource> source(orra::ImageSource::createWithFile(path.c_str()));
    if (!source) return nullptr;
    source->srgbTarget(true);
    source->decodeToFit(target.width(), target.height());
    std::unique_ptr<orra::Image> image(source->createImageAtIndex(0));
    if (!image) return nullptr;
    QImage decoded = image->qimage();
    // The decoder may return a different size; the smooth scale then lands exactly on the target,
    // whose proportions already follow the image's up to rounding.
    if (decoded.size() != target)
        decoded = decoded.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    decoded = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::unique_ptr<orra::Image> platformImage(orra::Image::createWithQImage(decoded));
    std::unique_ptr<orra::Bitmap> bitmap(orra::Bitmap::createFromCGImage(platformImage.get()));
    orra::ImageSprite* sprite =
        bitmap ? orra::ImageSprite::createFromBitmap(bitmap.get()) : nullptr;
    if (!sprite) return nullptr;
    // Laid out at the image's own pixel size; the smaller texture fills that quad.
    sprite->width(w);
    sprite->height(h);
    return sprite;
}

void VideoAsset::setupClip(VideoAssetClip* clip, orra::Sprite* sprite) {
    makeCurrent();
    mosa::ViewNode* node = clip->node();
    // Each clip's node spans the whole frame; its content is then fitted inside by best size or by
    // fullfill.
    node->size(float(width_), float(height_), 0);
    orra::SpriteNode* content = node->content();
    content->sprite(sprite);
    // A null sprite marks the clip failed, so setupClipsForTime skips it from then on.
    clip->setLoadFailed(sprite == nullptr);
    // An animation plays from the first frame rendered with its image.
    content->stop();
    content->play();
    if (clip->scale() == "fullfill")
        node->setContentToFullFill();
    else
        node->setContentToBestSize();
}

orra::ImageSprite* VideoAsset::NSImageToSprite(const QImage& image) {
    // The same conversion the viewer's nodes use, sized in points.
    return mosa::imageToSprite(image);
}
