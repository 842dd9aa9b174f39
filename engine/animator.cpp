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

Animator::Animator() { _clock.update(0); }

Animator::Animator(Node* node) : Animator() { _node = node; }

Animator::~Animator() { removeAllAnimations(); }

void Animator::runAnimation(Animate* a) {
    if (!a || a->_owner) return;
    if (_animations.empty() && _node) {
        _base = *_node;
        _last = *_node;
    }
    a->_owner = this;
    _animations.push_back(a);
    if (_node) _node->animationStarted();
}

void Animator::startAnimation() {
    _clock.start();
    if (_node) _node->animationStarted();
}

void Animator::removeAnimation(Animate* a) {
    if (!a || a->_removed) return;
    if (a->_owner && a->_owner != this) return;
    a->_removed = true;

    auto it = std::find(_animations.begin(), _animations.end(), a);
    if (it != _animations.end()) {
        std::ptrdiff_t index = it - _animations.begin();
        _animations.erase(it);
        if (index <= _walkIndex) --_walkIndex;
    }
    if (!a->isEnded()) a->state(AnimateStateCancel);
    // The animation being advanced is still running its updateAtTime; the
    // walk deletes it once that has returned.
    if (a == _current) {
        _currentRemoved = true;
        return;
    }
    delete a;
}

void Animator::removeAllAnimations() {
    while (!_animations.empty()) removeAnimation(_animations.front());
}

bool Animator::toggleAnimation() {
    bool wasRunning = _clock.isRunning();
    if (wasRunning) {
        _clock.pause();
    } else {
        startAnimation();
    }
    return wasRunning;
}

void Animator::updateAtTime(double t) {
    // An update from inside a callback of this one would restart the walk
    // under its feet; the outer one finishes the frame.
    if (_walkIndex >= 0) return;
    _clock.update(t);
    if (!_clock.isRunning() || _animations.empty() || !_node) return;

    Object& node = *_node;
    // Whatever changed the node since the last application is kept. An
    // untouched node is skipped: the round trip through a matrix inverse
    // would otherwise let the base drift a little every frame.
    if (!sameState(_last, node)) _base.transform(Transform::transformBetween(_last, node));
    node = _base;

    const double time = _clock.time();
    // Index-based: callbacks may append animations (applied in this same
    // pass) or remove any of them, which moves _walkIndex back as needed.
    for (_walkIndex = 0; _walkIndex < static_cast<std::ptrdiff_t>(_animations.size());
         ++_walkIndex) {
        Animate* a = _animations[_walkIndex];
        _last = node;
        _current = a;
        _currentRemoved = false;
        a->updateAtTime(time, _node);
        _current = nullptr;

        if (_currentRemoved) {
            delete a;
        } else if (a->isEnded()) {
            // Fold the animation's final contribution into the base.
            _base.transform(Transform::transformBetween(_last, node));
            a->_removed = true;
            _animations.erase(_animations.begin() + _walkIndex);
            --_walkIndex;
            delete a;
        }
    }
    _walkIndex = -1;
    _last = node;
}

}  // namespace orra
