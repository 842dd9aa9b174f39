#pragma once

#include <deque>

// Turns a touchpad's two-finger scroll into the three reports the viewer pages by:
// the gesture began, the fingers moved by (dx, dy), the gesture ended with a final
// (dx, dy) that is non-zero only for a flick.
//
// Deltas are damped by a square root (a raw delta of 16 moves the image 4 units, one
// of 100 moves it 10). Horizontal deltas are turned round unless the platform says
// its deltas are already inverted from the device, so the image follows the fingers.
//
// The first movement after the gesture begins only announces it (began); later ones
// are reported as changes. After the fingers lift, a momentum start decides whether
// the gesture was a flick: either the platform sends one (momentum()), or, as X11 and
// Wayland do not, finish() makes one up from the speed of the fingers as they left:
// the distance covered in the last 100 ms before the release, per 1/60 s. A momentum
// delta above 16 in either direction is a flick.
//
// Times are in seconds on any monotonic scale. No Qt; main thread.
class ScrollGesture {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void scrollBegan() = 0;
        virtual void scrollChanged(double dx, double dy) = 0;
        virtual void scrollEnded(double dx, double dy) = 0;
    };

    // The damping of raw deltas: the square root of the magnitude, sign kept.
    static double damp(double delta);

    explicit ScrollGesture(Delegate* delegate) : delegate_(delegate) {}

    // The fingers touched: tracking starts afresh (a gesture left waiting for its
    // momentum is dropped).
    void began(double time);
    // The fingers moved by the raw delta. Nothing unless tracking.
    void changed(double dx, double dy, bool inverted, double time);
    // The fingers lifted (or the platform cancelled the gesture). When the gesture
    // had started, it now waits for its momentum: momentum() or finish().
    void ended(double time);
    // The platform's momentum start with its first raw delta. Consumed without a
    // report unless a gesture waits for its momentum.
    void momentum(double dx, double dy, bool inverted);
    // No momentum came from the platform: the release speed stands in for it.
    void finish();

    bool isTracking() const { return state_ == State::Tracking; }
    bool awaitsMomentum() const { return state_ == State::AwaitingMomentum; }

    // The synthesised momentum delta for the release speed: raw units per 1/60 s.
    double releaseDeltaX() const { return releaseDx_; }
    double releaseDeltaY() const { return releaseDy_; }

private:
    enum class State { Idle, Tracking, AwaitingMomentum };
    struct Sample {
        double time;
        double dx, dy;
    };
    void momentumEvent(double dx, double dy, bool inverted);
    double direction(double dx, bool inverted) const { return inverted ? dx : -dx; }

    Delegate* delegate_;  // not owned
    State state_ = State::Idle;
    bool started_ = false;  // the first movement announced the gesture
    bool inverted_ = false;
    double beganAt_ = 0;
    std::deque<Sample> history_;  // raw movements of the last 100 ms
    double releaseDx_ = 0, releaseDy_ = 0;
};
