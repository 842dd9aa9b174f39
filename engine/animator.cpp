#include "engine/animator.h"

#include <algorithm>

#include "engine/animate.h"
#include "engine/node.h"
#include "engine/transform.h"

namespace orra {
namespace {

bool sameState(const Object& a, const Object& b) {
    return a.matrix() == b.matrix() && a.size() == b.size() && a.opacity() == b.opacity();
}

}  // namespace

std::unique_ptr<Animator> Animator::create(Node* node) { return std::make_unique<Animator>(node); }

Animator::Animator() { clock_.update(0); }

Animator::Animator(Node* node) : Animator() { node_ = node; }

Animator::~Animator() { removeAllAnimations(); }

void Animator::runAnimation(Animate* a) {
    if (!a || a->owner_) return;
    if (animations_.empty() && node_) {
        base_ = *node_;
        last_ = *node_;
    }
    a->owner_ = this;
    animations_.push_back(a);
    if (node_) node_->animationStarted();
}

void Animator::startAnimation() {
    clock_.start();
    if (node_) node_->animationStarted();
}

void Animator::removeAnimation(Animate* a) {
    if (!a || a->removed_) return;
    if (a->owner_ && a->owner_ != this) return;
    a->removed_ = true;

    auto it = std::find(animations_.begin(), animations_.end(), a);
    if (it != animations_.end()) {
        std::ptrdiff_t index = it - animations_.begin();
        animations_.erase(it);
        if (index <= walkIndex_) --walkIndex_;
    }
    if (!a->isEnded()) a->state(AnimateStateCancel);
    // The animation being advanced is still running its updateAtTime; the
    // walk deletes it once that has returned.
    if (a == current_) {
        currentRemoved_ = true;
        return;
    }
    delete a;
}

void Animator::removeAllAnimations() {
    while (!animations_.empty()) removeAnimation(animations_.front());
}

bool Animator::toggleAnimation() {
    bool wasRunning = clock_.isRunning();
    if (wasRunning) {
        clock_.pause();
    } else {
        startAnimation();
    }
    return wasRunning;
}

void Animator::updateAtTime(double t) {
    // An update from inside a callback of this one would restart the walk
    // under its feet; the outer one finishes the frame.
    if (walkIndex_ >= 0) return;
    clock_.update(t);
    if (!clock_.isRunning() || animations_.empty() || !node_) return;

    Object& node = *node_;
    // Whatever changed the node since the last application is kept. An
    // untouched node is skipped: the round trip through a matrix inverse
    // would otherwise let the base drift a little every frame.
    if (!sameState(last_, node)) base_.transform(Transform::transformBetween(last_, node));
    node = base_;

    const double time = clock_.time();
    // Index-based: callbacks may append animations (applied in this same
    // pass) or remove any of them, which moves walkIndex_ back as needed.
    for (walkIndex_ = 0; walkIndex_ < static_cast<std::ptrdiff_t>(animations_.size());
         ++walkIndex_) {
        Animate* a = animations_[walkIndex_];
        last_ = node;
        current_ = a;
        currentRemoved_ = false;
        a->updateAtTime(time, node_);
        current_ = nullptr;

        if (currentRemoved_) {
            delete a;
        } else if (a->isEnded()) {
            // Fold the animation's final contribution into the base.
            base_.transform(Transform::transformBetween(last_, node));
            a->removed_ = true;
            animations_.erase(animations_.begin() + walkIndex_);
            --walkIndex_;
            delete a;
        }
    }
    walkIndex_ = -1;
    last_ = node;
}

}  // namespace orra
