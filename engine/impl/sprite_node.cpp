#include "engine/impl/sprite_node.h"

#include <cmath>

#include "engine/frame.h"
#include "engine/gl/texture.h"
#include "engine/impl/sprite.h"

namespace orra {

SpriteNode::SpriteNode() = default;

SpriteNode::~SpriteNode() {
    // The sprite's textures go while the node still exists, as its owner.
    sprite_.reset();
}

void SpriteNode::sprite(Sprite* s) {
    if (s == sprite_.get()) return;
    sprite_.reset(s);
    shownFrame_ = -1;
    if (s) size(s->size());
}

int SpriteNode::frameAtSceneTime(double t) const {
    if (!sprite_) return -1;
    Clock clock = clock_;
    clock.update(t);
    double k = clock.time();
    const double duration = sprite_->duration();
    if (clock.isRunning() && isLooping_ && duration > 0) {
        if (k < 0) k = std::fabs(k + duration);
        k = std::fmod(k, duration);
    }
    return sprite_->frameAtTime(k, nullptr);
}

void SpriteNode::updateAtTime(double t) {
    Node::updateAtTime(t);
    const double previous = clock_.time();
    clock_.update(t);
    if (!clock_.isRunning() || !sprite_) return;

    const double duration = sprite_->duration();
    if (isLooping_ && duration > 0) {
        double k = clock_.time();
        if (k < 0) k = std::fabs(k + duration);
        k = std::fmod(k, duration);
        if (k != clock_.time()) clock_.time(k);
    }

    if (isFrameLossless_ && duration > 0) {
        double delay = 0;
        const int p = sprite_->frameAtTime(previous, &delay);
        const int q = sprite_->frameAtTime(clock_.time(), nullptr);
        // No frame, or no change of frame: the time stands as it is.
        if (p < 0 || q < 0 || q == p) return;
        const bool nextFrame = q == p + 1 || (isLooping_ && q == 0 && p == sprite_->frames() - 1);
        if (!nextFrame) clock_.time(previous + delay);
    }
}

void SpriteNode::draw() {
    if (!sprite_) return;
    const int frame = sprite_->frameAtTime(clock_.time(), nullptr);
    Texture* texture = sprite_->textureAtFrame(frame);
    if (!texture) return;
    // A frame still being decoded elsewhere leaves the one standing in for it
    // as shown: the frame due is drawn once it is ready.
    shownFrame_ = sprite_->textureFrame(frame);
    const float w = width(), h = height();
    texture->draw(Frame(0, 0, 1, 1), Frame(-w * 0.5f, -h * 0.5f, w, h));
}

}  // namespace orra
