#include "engine/animate.h"

#include <cmath>

#include "engine/animate_opacity.h"
#include "engine/animate_position.h"
#include "engine/animate_rotation.h"
#include "engine/animate_scale.h"
#include "engine/animate_size.h"

namespace orra {

Animate::Animate()
    : timingFunc_(TimingFuncEaseOut),
      bounceFunc_(TimingFuncLinear),
      accelateFunc_(TimingFuncNone) {}

Animate* Animate::move(float x, float y, float z, double duration) {
    return AnimatePosition::move(Vector3(x, y, z), duration);
}
Animate* Animate::move(const Vector3& delta, double duration) {
    return AnimatePosition::move(delta, duration);
}
Animate* Animate::position(float x, float y, float z, double duration) {
    return AnimatePosition::position(Vector3(x, y, z), duration);
}
Animate* Animate::position(const Vector3& target, double duration) {
    return AnimatePosition::position(target, duration);
}
Animate* Animate::rotate(float angle, const Vector3& vector) {
    return AnimateRotation::rotate(angle, vector);
}
Animate* Animate::rotate(float angle, const Axis& axis) {
    return AnimateRotation::rotate(angle, axis);
}
Animate* Animate::rotation(const Quaternion& orientation) {
    return AnimateRotation::rotation(orientation);
}
Animate* Animate::scale(float s) { return AnimateScale::scale(Vector3(s, s, s)); }
Animate* Animate::scale(float x, float y, float z) { return AnimateScale::scale(Vector3(x, y, z)); }
Animate* Animate::scale(const Vector3& factors) { return AnimateScale::scale(factors); }
Animate* Animate::scaleTo(const Vector3& target) { return AnimateScale::scaleTo(target); }
Animate* Animate::size(float x, float y, float z) { return AnimateSize::size(Vector3(x, y, z)); }
Animate* Animate::size(const Vector3& target) { return AnimateSize::size(target); }
Animate* Animate::opacity(double target, double duration) {
    return AnimateOpacity::opacity(target, duration);
}

void Animate::state(AnimateState s) {
    state_ = s;
    if (callback_) callback_(*this, userData_);
}

double Animate::timing(double x) const {
    if (bounce_ <= 0) return timingFunc_(x);

    // The run is split into n legs (out, back, out, ...) whose raw-progress
    // boundaries are bounceFunc(i / n). Find u with bounceFunc(u) = x by
    // bisection; it stops within 17 halvings whatever the curve returns.
    const TimingFunc f = bounceFunc_;
    const double n = static_cast<double>(bounce_) + 1;
    double low = 0, high = 1, mid = 0.5;
    double b = f(mid);
    while (
        !(std::fabs(b - x) < 1e-5 || std::fabs(mid - high) < 1e-5 || std::fabs(mid - low) < 1e-5)) {
        if (x < b) {
            high = mid;
        } else {
            low = mid;
        }
        mid = (high - low) * 0.5 + low;
        b = f(mid);
    }

    // The cycle (a pair of legs) x falls in, and the raw progress at which it
    // starts and would end.
    const double k = std::floor(mid * n * 0.5);
    const double g0 = f(2 * k / n);
    const double g1 = f((2 * k + 2) / n);
    double p = (x - g0) / (g1 - g0);
    if (!std::isfinite(p)) p = 0;  // a curve that stands still over the cycle
    const double leg = p < 0.5 ? 2 * p : 2 * (1 - p);
    return timingFunc_(leg) * accelateFunc_((2 * k + 2) / (2 * std::ceil(n * 0.5)));
}

void Animate::updateAtTime(double t, Node* node) {
    if (beginTime_ == kNotSet) {
        beginTime_ = t;
    } else if (t < beginTime_) {
        return;
    }

    // A callback that removes this animation from its animator cancels it;
    // nothing more happens to it then.
    auto cancelled = [this] { return state_ == AnimateStateCancel; };

    if (state_ == AnimateStateNone) {
        state(AnimateStateBegin);
        if (cancelled()) return;
    }

    // The begin callback may have moved beginTime. A duration that is not
    // positive completes the run at once.
    double x = 1;
    if (duration_ > 0) {
        x = (t - beginTime_) / duration_;
        if (!(x < 1)) x = 1;
        if (x < 0) x = 0;
    }

    state(AnimateStateWillUpdate);
    if (cancelled()) return;
    update(timing(x), node);
    state(AnimateStateDidUpdate);
    if (cancelled() || x < 1) return;

    state(AnimateStateEnd);
    if (!disposable_) state(AnimateStateNone);
    if (repeats_ != 0) {
        if (repeats_ > 0) repeats_ -= 1;
        beginTime_ = kNotSet;
        state(AnimateStateNone);
    }
}

}  // namespace orra
