#include "engine/impl/sprite_node.h"

#include <cmath>

#include "engine/frame.h"
#include "engine/gl/texture.h"
#include "engine/impl/sprite.h"

namespace orra {

SpriteNode::SpriteNode() = default;

SpriteNode::~SpriteNode() {
    // The sprite's textures go while the node still exists, as its owner.
    _sprite.reset();
}

void SpriteNode::sprite(Sprite* s) {
    if (s == _sprite.get()) return;
    _sprite.reset(s);
    _shownFrame = -1;
    if (s) size(s->size());
}

int SpriteNode::frameAtSceneTime(double t) const {
    if (!_sprite) return -1;
    Clock clock = _clock;
    clock.update(t);
    double k = clock.time();
    const double duration = _sprite->duration();
    if (clock.isRunning() && _isLooping && duration > 0) {
        if (k < 0) k = std::fabs(k + duration);
        k = std::fmod(k, duration);
    }
    return _sprite->frameAtTime(k, nullptr);
}

void SpriteNode::updateAtTime(double t) {
    Node::updateAtTime(t);
    const double previous = _clock.time();
    _clock.update(t);
    if (!_clock.isRunning() || !_sprite) return;

    const double duration = _sprite->duration();
    if (_isLooping && duration > 0) {
        double k = _clock.time();
        if (k < 0) k = std::fabs(k + duration);
        k = std::fmod(k, duration);
        if (k != _clock.time()) _clock.time(k);
    }

    if (_isFrameLossless && duration > 0) {
        double delay = 0;
        const int p = _sprite->frameAtTime(previous, &delay);
        const int q = _sprite->frameAtTime(_clock.time(), nullptr);
        // No frame, or no change of frame: the time stands as it is.
        if (p < 0 || q < 0 || q == p) return;
        const bool nextFrame = q == p + 1 || (_isLooping && q == 0 && p == _sprite->frames() - 1);
        if (!nextFrame) _clock.time(previous + delay);
    }
}

void SpriteNode::draw() {
    if (!_sprite) return;
    const int frame = _sprite->frameAtTime(_clock.time(), nullptr);
    Texture* texture = _sprite->textureAtFrame(frame);
    if (!texture) return;
    _shownFrame = frame;
    const float w = width(), h = height();
    texture->draw(Frame(0, 0, 1, 1), Frame(-w * 0.5f, -h * 0.5f, w, h));
}

}  // namespace orra
