/*
 * Builds the three kinds of rotation, kept in kind_; the two rotate kinds scale their angle by v,
 * and the orientation kind slerps.
 */
#include "engine/animate_rotation.h"

#include "engine/node.h"

namespace orra {

// No factory here sets a duration, so it stays 0 and the first update completes the turn unless
// duration is set.
AnimateRotation* AnimateRotation::rotate(float angle, const Vector3& vector) {
    auto* a = new AnimateRotation(AboutVector);
    a->angle_ = angle;
    a->vector_ = vector;
    return a;
}

AnimateRotation* AnimateRotation::rotate(float angle, const Axis& axis) {
    auto* a = new AnimateRotation(AboutAxis);
    a->angle_ = angle;
    a->axis_ = axis;
    return a;
}

AnimateRotation* AnimateRotation::rotation(const Quaternion& orientation) {
    auto* a = new AnimateRotation(ToOrientation);
    a->quaternion_ = orientation;
    return a;
}

void AnimateRotation::update(double v, Node* node) {
    // At v of 1 the whole angle is passed, e.g. 90 degrees at 0.5 gives 45.
    const float angle = static_cast<float>(angle_ * v);
    switch (kind_) {
        case AboutVector:
            node->rotate(angle, vector_);
            break;
        case AboutAxis:
            node->rotate(angle, axis_);
            break;
        // ToOrientation slerps from the node's present orientation towards the target by v.
        default:
            node->quaternion(
                Quaternion::slerp(node->quaternion(), quaternion_, static_cast<float>(v)));
            break;
    }
}

}  // namespace orra
