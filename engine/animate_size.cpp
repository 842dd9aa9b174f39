/*
 * Each update moves the node's current size toward the stored target by spherical interpolation at
 * fraction v.
 */
#include "engine/animate_size.h"

#include "engine/node.h"

namespace orra {

AnimateSize* AnimateSize::size(const Vector3& target) { return new AnimateSize(target); }

void AnimateSize::update(double v, Node* node) {
    node->size(Vector3::slerp(node->size(), target_, static_cast<float>(v)));
}

}  // namespace orra
