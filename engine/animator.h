#pragma once

#include <memory>
#include <vector>

#include "engine/clock.h"
#include "engine/object.h"

namespace orra {

class Animate;
class Node;

// Holds, owns and applies the animations of one node. Each update resets the
// node to a base state and re-applies every running animation in the order
// they were added; changes made to the node from outside between updates are
// carried into the base first, and the final effect of an animation that ends
// is folded into the base when it is removed. So several animations compose
// on one node, and the node may still be moved by hand while it animates.
//
// Created by the node on first use and destroyed with it. Used on the thread
// that renders the node; callbacks run inside updateAtTime and may run, remove
// or re-time animations of this node, but must not destroy the node.
class Animator {
public:
    static std::unique_ptr<Animator> create(Node* node);

    // A running clock already fed time 0, so that its time equals the times
    // it is fed later.
    Animator();
    explicit Animator(Node* node);
    // Removes every animation (the pending ones see AnimateStateCancel).
    ~Animator();
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    Node* node() const { return node_; }

    // Takes ownership of a and appends it. Null, an animation already in
    // this list and one owned by another animator are refused (the last two
    // stay with their owner).
    void runAnimation(Animate* a);
    // Takes a out of the list, cancels it (AnimateStateCancel) unless it has
    // ended, and deletes it, also when the caller still owned it. An
    // animation that belongs to another animator is left alone.
    void removeAnimation(Animate* a);
    void removeAllAnimations();
    bool hasAnimations() const { return !animations_.empty(); }
    int animationCount() const { return static_cast<int>(animations_.size()); }

    // Animator time: the clock's time.
    double time() const { return clock_.time(); }
    // Whether the clock runs (paused animations keep their state).
    bool isAnimating() const { return clock_.isRunning(); }
    // Resumes the clock; the node hears of it (Node::animationStarted).
    void startAnimation();
    void stopAnimation() { clock_.pause(); }
    // Pauses when running, resumes otherwise; returns whether it was running.
    bool toggleAnimation();

    // Feeds the clock with t and applies the animations to the node. A call
    // from a callback of this animator while it applies them does nothing.
    void updateAtTime(double t);

private:
    Clock clock_;
    Node* node_ = nullptr;
    // Visible state the animations start from, and the node's state after
    // the last application (to tell outside changes apart).
    Object base_;
    Object last_;
    std::vector<Animate*> animations_;
    // The walk of updateAtTime: the index being applied and the animation
    // there, so that removals from callbacks keep the walk in step and the
    // animation being advanced is deleted only once it has returned.
    std::ptrdiff_t walkIndex_ = -1;
    Animate* current_ = nullptr;
    bool currentRemoved_ = false;
};

}  // namespace orra
