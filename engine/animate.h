#pragma once

#include "engine/timing.h"
#include "engine/vector3.h"

namespace orra {

class Animate;
class Animator;
class Node;
struct Axis;
class Quaternion;

// The life of an animation, as its callback sees it.
enum AnimateState : int {
    AnimateStateNone = 0,        // constructed; after the end of a non-disposable run; at a repeat
    AnimateStateBegin = 1,       // first update of each run
    AnimateStateWillUpdate = 2,  // before each application
    AnimateStateDidUpdate = 3,   // after each application
    AnimateStateCancel = 4,      // removed by the animator before it ended
    AnimateStateEnd = 5,         // a run reached its end
};

// Called at every state change with the animation and the user data.
using AnimateCallback = void (*)(const Animate& animate, void* userData);

// One change of a node over time, with its timing: when it begins, how long it
// lasts, how its progress is eased, whether it bounces, how often it repeats
// and whether its animator deletes it at the end.
//
// Ownership: the factories return a new animation that belongs to the caller
// until it is handed to Node::runAnimation; from then on the node's animator
// owns it and deletes it when it ends (disposable), is removed, or the node
// is destroyed. Used on the thread that renders the node.
class Animate {
public:
    static constexpr double kNotSet = 999999999;

    virtual ~Animate() = default;
    Animate(const Animate&) = delete;
    Animate& operator=(const Animate&) = delete;

    // Factories; durations in seconds, angles in degrees. Those without a
    // duration leave it at 0 (set it with duration(double)).
    static Animate* move(float x, float y, float z, double duration);
    static Animate* move(const Vector3& delta, double duration);
    static Animate* position(float x, float y, float z, double duration);
    static Animate* position(const Vector3& target, double duration);
    static Animate* rotate(float angle, const Vector3& vector);
    static Animate* rotate(float angle, const Axis& axis);
    static Animate* rotation(const Quaternion& orientation);
    static Animate* scale(float s);
    static Animate* scale(float x, float y, float z);
    static Animate* scale(const Vector3& factors);
    static Animate* scaleTo(const Vector3& target);
    static Animate* size(float x, float y, float z);
    static Animate* size(const Vector3& target);
    static Animate* opacity(double target, double duration);
    static Animate* show(double duration) { return opacity(1, duration); }
    static Animate* hide(double duration) { return opacity(0, duration); }

    AnimateState state() const { return state_; }
    // Stores s, then calls the callback, if any.
    void state(AnimateState s);
    bool isEnded() const { return state_ == AnimateStateEnd; }

    // Animator time at which the animation starts; kNotSet until its first
    // update, which sets it to that update's time.
    double beginTime() const { return beginTime_; }
    void beginTime(double t) { beginTime_ = t; }
    // Seconds of animator time; 0 (or less) completes on the first update.
    double duration() const { return duration_; }
    void duration(double d) { duration_ = d; }
    // Direction reversals within one run (0 or less: none).
    int bounce() const { return bounce_; }
    void bounce(int n) { bounce_ = n; }
    // Further runs after the first; negative repeats forever.
    int repeats() const { return repeats_; }
    void repeats(int n) { repeats_ = n; }
    void loop(bool on) { repeats_ = on ? -1 : 0; }
    // Whether the animator deletes the animation when it ends. A
    // non-disposable one stays and re-applies itself at every update, so the
    // node can be rendered at any time, earlier ones included.
    bool disposable() const { return disposable_; }
    void disposable(bool d) { disposable_ = d; }

    // The curves; a null curve keeps the current one.
    // Easing of the progress (easingFunc sets the same curve).
    void timingFunc(TimingFunc f) {
        if (f) timingFunc_ = f;
    }
    void easingFunc(TimingFunc f) { timingFunc(f); }
    // How the legs of a bouncing run share its duration.
    void bounceFunc(TimingFunc f) {
        if (f) bounceFunc_ = f;
    }
    // Amplitude factor of each out-and-back cycle of a bouncing run.
    void accelateFunc(TimingFunc f) {
        if (f) accelateFunc_ = f;
    }
    void callback(AnimateCallback cb, void* userData) {
        callback_ = cb;
        userData_ = userData;
    }

    // The eased progress for a raw progress x in 0...1, bounces included.
    double timing(double x) const;

    // Advances the animation to animator time t and applies it to node.
    void updateAtTime(double t, Node* node);

    // Applies the eased progress v to node; each kind implements it.
    virtual void update(double v, Node* node) = 0;

protected:
    Animate();

private:
    friend class Animator;

    AnimateState state_ = AnimateStateNone;
    TimingFunc timingFunc_;
    TimingFunc bounceFunc_;
    TimingFunc accelateFunc_;
    AnimateCallback callback_ = nullptr;
    void* userData_ = nullptr;
    double beginTime_ = kNotSet;
    double duration_ = 0;
    int repeats_ = 0;
    int bounce_ = 0;
    bool disposable_ = true;
    // The animator that owns this animation, null while the caller owns it;
    // set once the animator has taken it out of its list.
    Animator* owner_ = nullptr;
    bool removed_ = false;
};

}  // namespace orra
