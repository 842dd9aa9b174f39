/*
 * Builds relative and absolute scalings; neither factory sets a duration, so both complete on
 * their first update until one is given.
 */
#include "engine/animate_scale.h"

#include "engine/node.h"

namespace orra {

AnimateScale* AnimateScale::scale(const Vector3& factors) {
    return new AnimateScale(Relative, factors);
}

AnimateScale* AnimateScale::scaleTo(const Vector3& target) {
    return new AnimateScale(Absolute, target);
}

void AnimateScale::update(double v, Node* node) {
    const float t = static_cast<float>(v);
    if (kind_ == Relative) {
        // Relative goes from the identity scale (1, 1, 1) towards the factors by t.
        node->scale(Vector3::slerp(Vector3(1, 1, 1), target_, t));
    } else {
        // Absolute starts from the node's scale at this update.
        node->scaleTo(Vector3::slerp(node->scale(), target_, t));
    }
}

}  // namespace orra
