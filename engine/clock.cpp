#include "engine/clock.h"

#include <cmath>

namespace orra {

double Clock::time() const { return (lastTick_ - firstTick_) * static_cast<double>(speed_); }

void Clock::time(double t) { firstTick_ = lastTick_ - t / static_cast<double>(speed_); }

void Clock::speed(float s) {
    if (s == 0 || !std::isfinite(s)) return;
    double elapsed = time();
    speed_ = s;
    firstTick_ = lastTick_ - elapsed / static_cast<double>(speed_);
}

void Clock::update(double now) {
    if (state_ == Stopped) return;
    if (state_ == Paused) {
        double elapsed = time();
        lastTick_ = now;
        firstTick_ = now - elapsed / static_cast<double>(speed_);
        return;
    }
    if (lastTick_ == kNoTick) {
        // The first tick. time(t) may already have been set before it; that
        // offset is kept relative to the tick instead of to the marker.
        firstTick_ = now - (kNoTick - firstTick_);
    }
    lastTick_ = now;
}

void Clock::stop() {
    state_ = Stopped;
    firstTick_ = kNoTick;
    lastTick_ = kNoTick;
}

}  // namespace orra
