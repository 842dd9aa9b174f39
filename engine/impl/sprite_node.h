#pragma once

#include <memory>

#include "engine/clock.h"
#include "engine/node.h"

namespace orra {

class Sprite;

// A node that owns one sprite and plays it with a playback clock of its own,
// drawing the frame due at the playback time as a quad of the node's size
// centred on its origin. Playback starts at the node's first update.
// Like every node, used on the thread whose engine context renders it.
class SpriteNode : public Node {
public:
    SpriteNode();
    ~SpriteNode() override;

    Sprite* sprite() const { return sprite_.get(); }
    // Takes s and deletes the previous sprite (unless it is s). A sprite sets
    // the node's size to its own; null keeps the size and draws nothing.
    void sprite(Sprite* s);

    void play() { clock_.start(); }
    void pause() { clock_.pause(); }
    // Rewinds playback to 0 at the next update.
    void stop() { clock_.stop(); }
    bool isPlaying() const { return clock_.isRunning(); }
    bool isPaused() const { return clock_.isPaused(); }
    bool isStopped() const { return clock_.isStopped(); }

    bool isFrameLossless() const { return isFrameLossless_; }
    // Never skips a frame: an update that would jump over frames shows the
    // next frame instead.
    void isFrameLossless(bool on) { isFrameLossless_ = on; }
    bool isLooping() const { return isLooping_; }
    void isLooping(bool on) { isLooping_ = on; }

    // The playback clock (its time is the playback position, seconds).
    Clock& clock() { return clock_; }
    const Clock& clock() const { return clock_; }

    // The frame the node would show at scene time t (playback as the next
    // update would advance it), without changing anything; -1 without a sprite.
    int frameAtSceneTime(double t) const;
    // The frame the last draw showed; -1 before any.
    int shownFrame() const { return shownFrame_; }

    void updateAtTime(double time) override;
    void draw() override;

private:
    bool isFrameLossless_ = false;
    bool isLooping_ = true;
    Clock clock_;
    std::unique_ptr<Sprite> sprite_;
    int shownFrame_ = -1;
};

}  // namespace orra
