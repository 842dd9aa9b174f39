/*
 * Builds opacity fades; each update moves the node's present opacity the fraction v of the
 * remaining way to the target.
 */
#include "engine/animate_opacity.h"

#include "engine/node.h"

namespace orra {

AnimateOpacity* AnimateOpacity::opacity(double target, double duration) {
    auto* a = new AnimateOpacity(static_cast<float>(target));
    a->duration(duration);
    return a;
}

void AnimateOpacity::update(double v, Node* node) {
    // A v of exactly 1 sets the target as it stands.
    if (v == 1) {
        node->opacity(target_);
        return;
    }
    const double current = node->opacity();
    node->opacity(static_cast<float>(current + (target_ - current) * v));
}

}  // namespace orra
