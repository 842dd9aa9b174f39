#include "engine/impl/image_sprite.h"

#include "engine/backend.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "engine/gl/texture.h"
#include "engine/log.h"
#include "engine/platform/dispatch.h"
#include "engine/platform/image_source.h"
#include "engine/util/bitmap.h"

namespace orra {

namespace {

// The delay of one frame: a GIF frame's unclamped delay when the file gives a
// non-zero one, else its clamped delay; other animated formats take the
// decoder's delay; everything else none. No minimum is imposed.
double frameDelay(const ImageProperties& p) {
    if (p.hasGIFDictionary) {
        const double unclamped = p.hasGIFUnclampedDelayTime ? p.gifUnclampedDelayTime : 0;
        if (unclamped != 0) return unclamped;
        return p.hasGIFDelayTime ? p.gifDelayTime : unclamped;
    }
    return p.hasFrameDelay ? p.frameDelay : 0;
}

}  // namespace

// The frames a worker decodes ahead of the one shown. The worker holds this
// (and through it the source) for as long as it runs, so a sprite deleted
// meanwhile only marks it stopped.
//
// The source decodes one frame at a time, by whoever claims it: the worker,
// or the sprite's thread when it needs a frame and nobody is decoding. A frame
// under way is waited for, never decoded twice; and since the frames wanted
// are always the ones from the frame shown onwards, the source only moves
// forward (an animation's decoder asked for an earlier frame starts over).
struct ImageSprite::Ahead {
    std::mutex mutex;  // guards the fields below
    std::condition_variable decoded;
    std::shared_ptr<ImageSource> source;
    // Set when the sprite stops the worker: stops the decode under way.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::vector<int> wanted;  // in order of need
    std::map<int, std::unique_ptr<Bitmap>> ready;
    int busy = -1;  // the frame being decoded, by either thread
    int need = -1;  // the frame the sprite's thread waits for
    // The first frame the worker failed to decode: the decoder cannot go past
    // it, so it and the frames after it are not tried again by the worker.
    int damaged = INT_MAX;
    bool running = false;
    bool stopped = false;

    static void run(const std::shared_ptr<Ahead>& a) {
        std::unique_lock<std::mutex> lock(a->mutex);
        while (!a->stopped) {
            if (a->busy != -1) {
                // The sprite's thread decodes a frame it needed at once.
                a->decoded.wait(lock);
                continue;
            }
            if (a->wanted.empty()) break;
            const int frame = a->wanted.front();
            a->wanted.erase(a->wanted.begin());
            if (a->ready.count(frame) || frame >= a->damaged) continue;
            a->decode(frame, lock);
        }
        a->running = false;
    }

    // Decodes frame with the lock released and keeps it when it is still
    // wanted: within the range or waited for. Called with the lock held and
    // nothing else decoding.
    void decode(int frame, std::unique_lock<std::mutex>& lock) {
        busy = frame;
        lock.unlock();
        std::unique_ptr<Bitmap> bitmap(Bitmap::createFromCGImageSourceAtIndex(source.get(), frame));
        lock.lock();
        busy = -1;
        if (!bitmap && !stopped && !cancel->load()) damaged = std::min(damaged, frame);
        if (bitmap && !stopped && (keep(frame) || frame == need)) ready[frame] = std::move(bitmap);
        decoded.notify_all();
    }

    // The frames decoded ahead are the ones after `from` within `count`.
    int from = -1, count = 0, frames = 0;
    bool keep(int frame) const {
        const int d = ((frame - from) % frames + frames) % frames;
        return d >= 1 && d <= count;
    }
};

ImageSprite::ImageSprite() = default;
ImageSprite::~ImageSprite() { stopAhead(); }

void ImageSprite::stopAhead() {
    if (!ahead_) return;
    std::lock_guard<std::mutex> lock(ahead_->mutex);
    ahead_->stopped = true;
    ahead_->cancel->store(true);
    ahead_->ready.clear();
    ahead_->wanted.clear();
}

void ImageSprite::decodeAhead(int frames) {
    // Without waiting, every frame comes from the worker.
    if (!waitsForFrames_) frames = std::max(frames, 1);
    if (frames == aheadFrames_ && ahead_) return;
    stopAhead();
    if (ahead_) {
        // The source is shared: a frame under way finishes before anything
        // else may use it.
        std::unique_lock<std::mutex> lock(ahead_->mutex);
        ahead_->decoded.wait(lock, [this] { return ahead_->busy == -1; });
    }
    ahead_.reset();
    aheadFrom_ = -1;
    aheadFrames_ = 0;
    if (frames <= 0 || frames_ <= 1 || !source_) return;
    aheadFrames_ = std::min(frames, frames_ - 1);
    ahead_ = std::make_shared<Ahead>();
    ahead_->source = source_;
    ahead_->frames = frames_;
    // The previous worker is done with the source (waited for above).
    source_->cancelFlag(ahead_->cancel);
}

void ImageSprite::waitsForFrames(bool on) {
    waitsForFrames_ = on;
    if (!on && !ahead_) decodeAhead(1);
}

int ImageSprite::textureFrame(int frame) const { return standIn_ >= 0 ? standIn_ : frame; }

int ImageSprite::framesDecodedAhead() const {
    if (!ahead_) return 0;
    std::lock_guard<std::mutex> lock(ahead_->mutex);
    return int(ahead_->ready.size());
}

bool ImageSprite::isDecodedAhead(int i) const {
    if (!ahead_) return false;
    std::lock_guard<std::mutex> lock(ahead_->mutex);
    return ahead_->ready.count(i) > 0;
}

void ImageSprite::scheduleAhead(int i) {
    if (i == aheadFrom_) return;
    aheadFrom_ = i;
    std::lock_guard<std::mutex> lock(ahead_->mutex);
    Ahead& a = *ahead_;
    a.from = i;
    a.count = aheadFrames_;
    if (a.need == i) a.need = -1;
    std::erase_if(a.ready, [&a](const auto& entry) { return !a.keep(entry.first); });
    a.wanted.clear();
    for (int d = 1; d <= aheadFrames_; ++d) {
        const int f = (i + d) % frames_;
        if (f < damagedFrom_ && !textures_[size_t(f)] && !bitmaps_[size_t(f)] &&
            !a.ready.count(f) && a.busy != f)
            a.wanted.push_back(f);
    }
    startAhead();
}

void ImageSprite::startAhead() {
    Ahead& a = *ahead_;
    if (a.running || a.wanted.empty()) return;
    a.running = true;
    dispatchBackground([ahead = ahead_] { Ahead::run(ahead); });
}

void ImageSprite::requestAhead(int i, bool* damaged) {
    std::lock_guard<std::mutex> lock(ahead_->mutex);
    Ahead& a = *ahead_;
    if (auto it = a.ready.find(i); it != a.ready.end()) {
        bitmaps_[size_t(i)] = std::move(it->second);
        a.ready.erase(it);
        return;
    }
    if (i >= a.damaged) {
        *damaged = true;
        return;
    }
    const int from = (i + frames_ - 1) % frames_;
    if (a.from == from && a.count == std::min(aheadFrames_ + 1, frames_)) return;  // asked already
    // Frame i is wanted first now, then the ones after it; frames before it
    // were passed over and are not decoded any more.
    aheadFrom_ = -1;
    a.from = from;
    a.count = std::min(aheadFrames_ + 1, frames_);
    std::erase_if(a.ready, [&a](const auto& entry) { return !a.keep(entry.first); });
    a.wanted.clear();
    for (int d = 0; d <= aheadFrames_; ++d) {
        const int f = (i + d) % frames_;
        if (f < damagedFrom_ && !textures_[size_t(f)] && !bitmaps_[size_t(f)] &&
            !a.ready.count(f) && a.busy != f)
            a.wanted.push_back(f);
    }
    startAhead();
}

void ImageSprite::awaitAhead(int i) {
    std::unique_lock<std::mutex> lock(ahead_->mutex);
    Ahead& a = *ahead_;
    // Frame i is wanted first now, then the ones after it; frames before it
    // were passed over and are not decoded any more.
    a.need = i;
    // What the worker finishes meanwhile is kept when it is i or after it.
    a.from = (i + frames_ - 1) % frames_;
    a.count = std::min(aheadFrames_ + 1, frames_);
    if (a.ready.count(i) == 0 && a.busy != i) {
        a.wanted.assign(1, i);
        for (int d = 1; d <= aheadFrames_; ++d) {
            const int f = (i + d) % frames_;
            if (f < damagedFrom_ && !textures_[size_t(f)] && !bitmaps_[size_t(f)] &&
                !a.ready.count(f))
                a.wanted.push_back(f);
        }
    }
    while (true) {
        if (auto it = a.ready.find(i); it != a.ready.end()) {
            bitmaps_[size_t(i)] = std::move(it->second);
            a.ready.erase(it);
            break;
        }
        if (a.busy == -1) {
            // Nobody decodes (the worker has not started, or has finished):
            // the frame is decoded here, as the next one in order.
            std::erase(a.wanted, i);
            a.decode(i, lock);
            if (auto it = a.ready.find(i); it != a.ready.end()) {
                bitmaps_[size_t(i)] = std::move(it->second);
                a.ready.erase(it);
            }
            break;  // on failure the frame is tried again at its next showing
        }
        a.decoded.wait(lock);
    }
    a.need = -1;
}

ImageSprite* ImageSprite::createFromFile(const char* path) {
    ImageSource* source = ImageSource::createWithFile(path);
    // A readable file holding no image is no sprite either: callers report it
    // as a failed load instead of showing nothing.
    if (!source || source->count() == 0) {
        delete source;
        ORRA_LOG(LogDebug, "failed to load image %s", path ? path : "(null)");
        return nullptr;
    }
    return createWithCGImageSource(source);
}

ImageSprite* ImageSprite::createWithCGImageSource(ImageSource* source) {
    if (!source) return nullptr;
    auto* sprite = new ImageSprite();
    sprite->loadWithCGImageSource(source);
    return sprite;
}

ImageSprite* ImageSprite::createFromBitmap(const Bitmap* bitmap) {
    return createWithTexture(Texture::createFromBitmap(bitmap));
}

ImageSprite* ImageSprite::createWithTexture(Texture* texture) {
    if (!texture) return nullptr;
    auto* sprite = new ImageSprite();
    sprite->addTexture(texture, 0);
    return sprite;
}

void ImageSprite::loadWithCGImageSource(ImageSource* source) {
    stopAhead();
    ahead_.reset();
    aheadFrames_ = 0;
    aheadFrom_ = -1;
    damagedFrom_ = INT_MAX;
    source_.reset(source);
    textures_.clear();
    bitmaps_.clear();
    delays_.clear();
    resident_.clear();
    frames_ = 0;
    duration_ = 0;
    size_ = Vector3();
    const int count = source ? source->count() : 0;
    if (count <= 0) return;
    // A GL texture converts the colours as it draws: decoding skips that pass.
    // Without a shader (the raster backend) the worker converts them.
    source->convertWhenDrawn(preferredBackend() == Backend::Gl);

    delays_.reserve(size_t(count));
    double total = 0;
    for (int i = 0; i < count; ++i) {
        ImageProperties props;
        const double delay = source->propertiesAtIndex(i, &props) ? frameDelay(props) : 0;
        delays_.push_back(delay);
        total += delay;
    }
    frames_ = count;
    duration_ = total;
    textures_.resize(size_t(count));
    bitmaps_.resize(size_t(count));

    ImageProperties first;
    if (source->propertiesAtIndex(0, &first))
        size_ = Vector3(float(first.pixelWidth), float(first.pixelHeight), 0);
    const long long frameBytes =
        std::max(1LL, static_cast<long long>(size_.x) * static_cast<long long>(size_.y) * 4);
    frameWindow_ =
        int(std::clamp<long long>(kFrameWindowBytes / frameBytes, 2, std::max(count, 2)));
}

void ImageSprite::addTexture(Texture* texture, double delay) {
    if (!texture) return;
    frames_ += 1;
    duration_ += delay;
    delays_.push_back(delay);
    textures_.emplace_back(texture);
    bitmaps_.emplace_back();
    size_.x = texture->width();
    size_.y = texture->height();
}

void ImageSprite::loadImageAtFrame(int i) {
    if (i < 0 || i >= frames_ || i >= damagedFrom_ || !source_) return;
    if (bitmaps_[size_t(i)] || textures_[size_t(i)]) return;
    if (ahead_) {
        awaitAhead(i);
        return;
    }
    bitmaps_[size_t(i)].reset(Bitmap::createFromCGImageSourceAtIndex(source_.get(), i));
}

int ImageSprite::frameAtTime(double t, double* delay) {
    if (duration_ == 0) return 0;
    int frame = 0;
    if (t <= 0) {
        frame = 0;
    } else if (t >= duration_) {
        frame = frames_ - 1;
    } else {
        // The first frame whose end is at or after t; a time exactly at the
        // end of a frame belongs to that frame.
        for (int i = 0; i < frames_; ++i) {
            t -= delays_[size_t(i)];
            if (t <= 0) {
                frame = i;
                break;
            }
        }
    }
    // Past a damaged frame the animation holds at the frame before it.
    if (frame >= damagedFrom_) frame = std::max(damagedFrom_ - 1, 0);
    if (delay) *delay = delayAtFrame(frame);
    return frame;
}

Texture* ImageSprite::textureAtTime(double t, double* delay) {
    return textureAtFrame(frameAtTime(t, delay), nullptr);
}

Texture* ImageSprite::textureAtFrame(int i, double* delay) {
    standIn_ = -1;
    if (i < 0 || i >= frames_) return nullptr;
    if (delay) *delay = delays_[size_t(i)];
    // Past a damaged frame the last good one is shown, without decoding again.
    if (i >= damagedFrom_) {
        if (damagedFrom_ == 0) return nullptr;
        i = damagedFrom_ - 1;
    }
    const size_t slot = size_t(i);
    if (!textures_[slot]) {
        bool damaged = false;
        if (!waitsForFrames_ && ahead_ && !bitmaps_[slot]) {
            requestAhead(i, &damaged);
            if (!bitmaps_[slot] && !damaged) {
                // Not decoded yet: the frame shown last stands in until it is.
                if (resident_.empty() || !textures_[size_t(resident_.back())]) return nullptr;
                standIn_ = resident_.back();
                return textures_[size_t(standIn_)].get();
            }
        } else {
            loadImageAtFrame(i);
            damaged = !bitmaps_[slot] && frames_ > 1 && source_ && !source_->cancelled();
        }
        if (damaged) {
            // Frames decode in order, so this one's data is damaged: decoding it
            // again at every showing would cost a decode from the first frame on.
            damagedFrom_ = i;
            ORRA_LOG(LogError,
                     "animation frame %d of %d cannot be decoded: the frames from it on show "
                     "frame %d",
                     i + 1, frames_, i);
            return i > 0 ? textureAtFrame(i - 1, nullptr) : nullptr;
        }
        if (bitmaps_[slot]) {
            std::unique_ptr<Texture> texture = recycledTexture(*bitmaps_[slot]);
            if (!texture) {
                texture = std::make_unique<Texture>();
                // A still image is drawn at every scale: mipmaps keep it free of
                // aliasing when fitted. Animation frames live too briefly to pay for them.
                texture->mipmaps(frames_ == 1 && mipmapped_);
            }
            // Once uploaded the pixels are not needed (a texture drawn by the
            // raster painter keeps them instead of a copy); on a failed upload
            // they are decoded again at the next try.
            texture->takeBitmap(std::move(bitmaps_[slot]));
            if (texture->loaded()) textures_[slot] = std::move(texture);
        }
    }
    if (frames_ > 1 && textures_[slot]) touch(i);
    if (ahead_ && textures_[slot]) scheduleAhead(i);
    return textures_[slot].get();
}

std::unique_ptr<Texture> ImageSprite::recycledTexture(const Bitmap& bitmap) {
    // Only a full window drops a frame for the new one; frames that came
    // without a source cannot come back, so theirs are never taken.
    if (frames_ <= 1 || !source_ || resident_.empty() || int(resident_.size()) < frameWindow_)
        return nullptr;
    std::unique_ptr<Texture>& oldest = textures_[size_t(resident_.front())];
    // A texture keeps the size of its first upload.
    if (!oldest || oldest->width() != float(bitmap.width()) ||
        oldest->height() != float(bitmap.height()))
        return nullptr;
    resident_.erase(resident_.begin());
    return std::move(oldest);
}

void ImageSprite::touch(int i) {
    auto it = std::find(resident_.begin(), resident_.end(), i);
    if (it != resident_.end()) {
        if (it + 1 == resident_.end()) return;  // shown last already
        resident_.erase(it);
    }
    resident_.push_back(i);
    while (int(resident_.size()) > frameWindow_) {
        // Frames that came without a source (added textures) cannot come back.
        if (!source_) break;
        textures_[size_t(resident_.front())].reset();
        resident_.erase(resident_.begin());
    }
}

void ImageSprite::dropSource() {
    if (frames_ == 1 && textures_[0]) source_.reset();
}

bool ImageSprite::isReduced() const {
    const Vector3 held = heldSize();
    return held.x > 0 && (held.x < size_.x || held.y < size_.y);
}

Vector3 ImageSprite::heldSize() const {
    if (frames_ < 1) return Vector3();
    if (textures_[0]) return textures_[0]->size();
    if (bitmaps_[0]) return Vector3(float(bitmaps_[0]->width()), float(bitmaps_[0]->height()), 0);
    return Vector3();
}

double ImageSprite::delayAtFrame(int i) const {
    return i >= 0 && i < int(delays_.size()) ? delays_[size_t(i)] : 0;
}

bool ImageSprite::hasBitmapAtFrame(int i) const {
    return i >= 0 && i < int(bitmaps_.size()) && bitmaps_[size_t(i)];
}

bool ImageSprite::hasTextureAtFrame(int i) const {
    return i >= 0 && i < int(textures_.size()) && textures_[size_t(i)];
}

}  // namespace orra
