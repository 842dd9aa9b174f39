#include "engine/clock.h"

#include <cmath>

namespace orra {

double Clock::time() const {
    return (_lastTick - _firstTick) * static_cast<double>(_speed);
}

void Clock::time(double t) {
    _firstTick = _lastTick - t / static_cast<double>(_speed);
}

void Clock::speed(float s) {
    if (s == 0 || !std::isfinite(s)) return;
    double elapsed = time();
    _speed = s;
    _firstTick = _lastTick - elapsed / static_cast<double>(_speed);
}

void Clock::update(double now) {
    if (_state == Stopped) return;
    if (_state == Paused) {
        double elapsed = time();
        _lastTick = now;
        _firstTick = now - elapsed / static_cast<double>(_speed);
        return;
    }
    if (_lastTick == kNoTick) {
        // The first tick. time(t) may already have been set before it; that
        // offset is kept relative to the tick instead of to the marker.
        _firstTick = now - (kNoTick - _firstTick);
    }
    _lastTick = now;
}

void Clock::stop() {
    _state = Stopped;
    _firstTick = kNoTick;
    _lastTick = kNoTick;
}

}  // namespace orra
