#include "viewer/input/scroll_gesture.h"

#include <algorithm>
#include <cmath>

namespace {

// Movements older than this before the release do not count towards its speed.
constexpr double kVelocityWindow = 0.1;
// Fingers that rested this long before lifting had no speed left.
constexpr double kRestTime = 0.05;
// A momentum start reports the movement of one 60 Hz frame.
constexpr double kFrame = 1.0 / 60;
// A damped momentum delta above this (a raw delta above 16) is a flick.
constexpr double kFlick = 4;

}  // namespace

double ScrollGesture::damp(double delta) {
    const double r = std::sqrt(std::fabs(delta));
    return delta < 0 ? -r : r;
}

void ScrollGesture::began(double time) {
    state_ = State::Tracking;
    started_ = false;
    beganAt_ = time;
    history_.clear();
    releaseDx_ = releaseDy_ = 0;
}

void ScrollGesture::changed(double dx, double dy, bool inverted, double time) {
    if (state_ != State::Tracking) return;
    inverted_ = inverted;
    history_.push_back({time, dx, dy});
    while (history_.size() > 1 && history_.front().time < time - 2 * kVelocityWindow)
        history_.pop_front();
    if (!started_) {
        // The first movement only announces the gesture; its delta is not used.
        started_ = true;
        if (delegate_) delegate_->scrollBegan();
        return;
    }
    const double ddx = direction(damp(dx), inverted);
    const double ddy = damp(dy);
    if (ddx == 0 && ddy == 0) return;
    if (delegate_) delegate_->scrollChanged(ddx, ddy);
}

void ScrollGesture::ended(double time) {
    if (state_ != State::Tracking) return;
    if (!started_) {
        state_ = State::Idle;
        return;
    }
    state_ = State::AwaitingMomentum;
    // The speed at release: what the fingers covered since the movement before the
    // last 100 ms (or since they touched), per frame.
    releaseDx_ = releaseDy_ = 0;
    if (history_.empty() || time - history_.back().time > kRestTime) return;
    double from = beganAt_, sx = 0, sy = 0;
    for (const Sample& s : history_) {
        if (s.time < time - kVelocityWindow) {
            from = s.time;
            continue;
        }
        sx += s.dx;
        sy += s.dy;
    }
    const double span = std::max(time - from, kFrame);
    releaseDx_ = sx / span * kFrame;
    releaseDy_ = sy / span * kFrame;
}

void ScrollGesture::momentum(double dx, double dy, bool inverted) {
    if (state_ != State::AwaitingMomentum) return;
    momentumEvent(dx, dy, inverted);
}

void ScrollGesture::finish() {
    if (state_ != State::AwaitingMomentum) return;
    momentumEvent(releaseDx_, releaseDy_, inverted_);
}

void ScrollGesture::momentumEvent(double dx, double dy, bool inverted) {
    state_ = State::Idle;
    const double ddx = direction(damp(dx), inverted);
    const double ddy = damp(dy);
    if (!delegate_) return;
    if (std::fabs(ddx) > kFlick || std::fabs(ddy) > kFlick)
        delegate_->scrollEnded(ddx, ddy);
    else
        delegate_->scrollEnded(0, 0);
}
