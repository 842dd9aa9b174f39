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

    Sprite* sprite() const { return _sprite.get(); }
    // Takes s and deletes the previous sprite (unless it is s). A sprite sets
    // the node's size to its own; null keeps the size and draws nothing.
    void sprite(Sprite* s);

    void play() { _clock.start(); }
    void pause() { _clock.pause(); }
    // Rewinds playback to 0 at the next update.
    void stop() { _clock.stop(); }
    bool isPlaying() const { return _clock.isRunning(); }
    bool isPaused() const { return _clock.isPaused(); }
    bool isStopped() const { return _clock.isStopped(); }

    bool isFrameLossless() const { return _isFrameLossless; }
    // Never skips a frame: an update that would jump over frames shows the
    // next frame instead.
    void isFrameLossless(bool on) { _isFrameLossless = on; }
    bool isLooping() const { return _isLooping; }
    void isLooping(bool on) { _isLooping = on; }

    // The playback clock (its time is the playback position, seconds).
    Clock& clock() { return _clock; }
    const Clock& clock() const { return _clock; }

    // The frame the node would show at scene time t (playback as the next
    // update would advance it), without changing anything; -1 without a sprite.
    int frameAtSceneTime(double t) const;
    // The frame the last draw showed; -1 before any.
    int shownFrame() const { return _shownFrame; }

    void updateAtTime(double time) override;
    void draw() override;

private:
    bool _isFrameLossless = false;
    bool _isLooping = true;
    Clock _clock;
    std::unique_ptr<Sprite> _sprite;
    int _shownFrame = -1;
};

}  // namespace orra
