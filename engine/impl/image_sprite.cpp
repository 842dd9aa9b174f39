#include "engine/impl/image_sprite.h"

#include <algorithm>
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
struct ImageSprite::Ahead {
    std::mutex decoding;  // held while the source decodes, by the worker or the sprite's thread
    std::mutex mutex;     // guards the fields below
    std::shared_ptr<ImageSource> source;
    std::vector<int> wanted;  // in order of need
    std::map<int, std::unique_ptr<Bitmap>> ready;
    bool running = false;
    bool stopped = false;

    static void run(const std::shared_ptr<Ahead>& a) {
        while (true) {
            int frame;
            {
                std::lock_guard<std::mutex> lock(a->mutex);
                if (a->stopped || a->wanted.empty()) {
                    a->running = false;
                    return;
                }
                frame = a->wanted.front();
                a->wanted.erase(a->wanted.begin());
                if (a->ready.count(frame)) continue;
            }
            std::unique_ptr<Bitmap> bitmap;
            {
                std::lock_guard<std::mutex> decoding(a->decoding);
                bitmap.reset(Bitmap::createFromCGImageSourceAtIndex(a->source.get(), frame));
            }
            std::lock_guard<std::mutex> lock(a->mutex);
            // Kept only while still wanted next: the range may have moved on.
            if (bitmap && !a->stopped && a->keep(frame)) a->ready[frame] = std::move(bitmap);
        }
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
    if (!_ahead) return;
    std::lock_guard<std::mutex> lock(_ahead->mutex);
    _ahead->stopped = true;
    _ahead->ready.clear();
    _ahead->wanted.clear();
}

void ImageSprite::decodeAhead(int frames) {
    stopAhead();
    _ahead.reset();
    _aheadFrom = -1;
    _aheadFrames = 0;
    if (frames <= 0 || _frames <= 1 || !_source) return;
    _aheadFrames = std::min(frames, _frames - 1);
    _ahead = std::make_shared<Ahead>();
    _ahead->source = _source;
    _ahead->frames = _frames;
}

int ImageSprite::framesDecodedAhead() const {
    if (!_ahead) return 0;
    std::lock_guard<std::mutex> lock(_ahead->mutex);
    return int(_ahead->ready.size());
}

bool ImageSprite::isDecodedAhead(int i) const {
    if (!_ahead) return false;
    std::lock_guard<std::mutex> lock(_ahead->mutex);
    return _ahead->ready.count(i) > 0;
}

bool ImageSprite::takeAhead(int i) {
    std::lock_guard<std::mutex> lock(_ahead->mutex);
    auto it = _ahead->ready.find(i);
    if (it == _ahead->ready.end()) return false;
    _bitmaps[size_t(i)] = std::move(it->second);
    _ahead->ready.erase(it);
    return true;
}

void ImageSprite::scheduleAhead(int i) {
    if (i == _aheadFrom) return;
    _aheadFrom = i;
    std::lock_guard<std::mutex> lock(_ahead->mutex);
    Ahead& a = *_ahead;
    a.from = i;
    a.count = _aheadFrames;
    std::erase_if(a.ready, [&a](const auto& entry) { return !a.keep(entry.first); });
    a.wanted.clear();
    for (int d = 1; d <= _aheadFrames; ++d) {
        const int f = (i + d) % _frames;
        if (!_textures[size_t(f)] && !_bitmaps[size_t(f)] && !a.ready.count(f)) a.wanted.push_back(f);
    }
    if (a.running || a.wanted.empty()) return;
    a.running = true;
    dispatchBackground([ahead = _ahead] { Ahead::run(ahead); });
}

ImageSprite* ImageSprite::createFromFile(const char* path) {
    ImageSource* source = ImageSource::createWithFile(path);
    // A readable file holding no image is no sprite either: callers report it
    // as a failed load instead of showing nothing.
    if (!source || source->count() == 0) {
        delete source;
        ORRA_LOG(LogDebug, "failed to load CGImageSource %s", path ? path : "(null)");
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
    _ahead.reset();
    _aheadFrames = 0;
    _aheadFrom = -1;
    _source.reset(source);
    _textures.clear();
    _bitmaps.clear();
    _delays.clear();
    _resident.clear();
    _frames = 0;
    _duration = 0;
    _size = Vector3();
    const int count = source ? source->count() : 0;
    if (count <= 0) return;
    // The texture converts the colours as it draws: decoding skips that pass.
    source->convertWhenDrawn(true);

    _delays.reserve(size_t(count));
    double total = 0;
    for (int i = 0; i < count; ++i) {
        ImageProperties props;
        const double delay = source->propertiesAtIndex(i, &props) ? frameDelay(props) : 0;
        _delays.push_back(delay);
        total += delay;
    }
    _frames = count;
    _duration = total;
    _textures.resize(size_t(count));
    _bitmaps.resize(size_t(count));

    ImageProperties first;
    if (source->propertiesAtIndex(0, &first))
        _size = Vector3(float(first.pixelWidth), float(first.pixelHeight), 0);
    const long long frameBytes = std::max(1LL, static_cast<long long>(_size.x) * static_cast<long long>(_size.y) * 4);
    _frameWindow = int(std::clamp<long long>(kFrameWindowBytes / frameBytes, 2, std::max(count, 2)));
}

void ImageSprite::addTexture(Texture* texture, double delay) {
    if (!texture) return;
    _frames += 1;
    _duration += delay;
    _delays.push_back(delay);
    _textures.emplace_back(texture);
    _bitmaps.emplace_back();
    _size.x = texture->width();
    _size.y = texture->height();
}

void ImageSprite::loadImageAtFrame(int i) {
    if (i < 0 || i >= _frames || !_source) return;
    if (_bitmaps[size_t(i)] || _textures[size_t(i)]) return;
    if (_ahead) {
        if (takeAhead(i)) return;
        // The worker may be decoding this very frame: wait for it rather than
        // decode it twice, and never use the source beside it.
        std::lock_guard<std::mutex> decoding(_ahead->decoding);
        if (takeAhead(i)) return;
        {
            // Decoded here instead: the worker must not decode it again after us,
            // which would send an animation's decoder back to its first frame.
            std::lock_guard<std::mutex> lock(_ahead->mutex);
            std::erase(_ahead->wanted, i);
        }
        _bitmaps[size_t(i)].reset(Bitmap::createFromCGImageSourceAtIndex(_source.get(), i));
        return;
    }
    _bitmaps[size_t(i)].reset(Bitmap::createFromCGImageSourceAtIndex(_source.get(), i));
}

int ImageSprite::frameAtTime(double t, double* delay) {
    if (_duration == 0) return 0;
    int frame = 0;
    if (t <= 0) {
        frame = 0;
    } else if (t >= _duration) {
        frame = _frames - 1;
    } else {
        // The first frame whose end is at or after t; a time exactly at the
        // end of a frame belongs to that frame.
        for (int i = 0; i < _frames; ++i) {
            t -= _delays[size_t(i)];
            if (t <= 0) {
                frame = i;
                break;
            }
        }
    }
    if (delay) *delay = delayAtFrame(frame);
    return frame;
}

Texture* ImageSprite::textureAtTime(double t, double* delay) {
    return textureAtFrame(frameAtTime(t, delay), nullptr);
}

Texture* ImageSprite::textureAtFrame(int i, double* delay) {
    if (i < 0 || i >= _frames) return nullptr;
    const size_t slot = size_t(i);
    if (!_textures[slot]) {
        loadImageAtFrame(i);
        if (_bitmaps[slot]) {
            auto texture = std::make_unique<Texture>();
            // A still image is drawn at every scale: mipmaps keep it free of
            // aliasing when fitted. Animation frames live too briefly to pay for them.
            texture->mipmaps(_frames == 1 && _mipmapped);
            texture->loadBitmap(_bitmaps[slot].get());
            if (texture->name() != 0) _textures[slot] = std::move(texture);
            // Once uploaded the pixels are not needed; on a failed upload they
            // are decoded again at the next try.
            _bitmaps[slot].reset();
        }
    }
    if (_frames > 1 && _textures[slot]) touch(i);
    if (_ahead && _textures[slot]) scheduleAhead(i);
    if (delay) *delay = _delays[slot];
    return _textures[slot].get();
}

void ImageSprite::touch(int i) {
    auto it = std::find(_resident.begin(), _resident.end(), i);
    if (it != _resident.end()) {
        if (it + 1 == _resident.end()) return;  // shown last already
        _resident.erase(it);
    }
    _resident.push_back(i);
    while (int(_resident.size()) > _frameWindow) {
        // Frames that came without a source (added textures) cannot come back.
        if (!_source) break;
        _textures[size_t(_resident.front())].reset();
        _resident.erase(_resident.begin());
    }
}

void ImageSprite::dropSource() {
    if (_frames == 1 && _textures[0]) _source.reset();
}

bool ImageSprite::isReduced() const {
    const Vector3 held = heldSize();
    return held.x > 0 && (held.x < _size.x || held.y < _size.y);
}

Vector3 ImageSprite::heldSize() const {
    if (_frames < 1) return Vector3();
    if (_textures[0]) return _textures[0]->size();
    if (_bitmaps[0]) return Vector3(float(_bitmaps[0]->width()), float(_bitmaps[0]->height()), 0);
    return Vector3();
}

double ImageSprite::delayAtFrame(int i) const {
    return i >= 0 && i < int(_delays.size()) ? _delays[size_t(i)] : 0;
}

bool ImageSprite::hasBitmapAtFrame(int i) const {
    return i >= 0 && i < int(_bitmaps.size()) && _bitmaps[size_t(i)];
}

bool ImageSprite::hasTextureAtFrame(int i) const {
    return i >= 0 && i < int(_textures.size()) && _textures[size_t(i)];
}

}  // namespace orra
