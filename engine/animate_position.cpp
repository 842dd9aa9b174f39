/*
 * Builds relative and absolute moves and applies them through the node's move and position
 * setters.
 */
#include "engine/animate_position.h"

#include "engine/node.h"

namespace orra {

AnimatePosition* AnimatePosition::move(const Vector3& delta, double duration) {
    auto* a = new AnimatePosition(Move, delta);
    a->duration(duration);
    return a;
}

AnimatePosition* AnimatePosition::position(const Vector3& target, double duration) {
    auto* a = new AnimatePosition(Position, target);
    a->duration(duration);
    return a;
}

void AnimatePosition::update(double v, Node* node) {
    const float t = static_cast<float>(v);
    if (kind_ == Move) {
        // Move passes node->move the point t of the way from the zero vector to the delta.
        node->move(Vector3::slerp(Vector3(), target_, t));
    } else {
        // Position starts from the node's position at this update, not at the run's start.
        node->position(Vector3::slerp(node->position(), target_, t));
    }
}

}  // namespace orra
