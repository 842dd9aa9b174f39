/*
 * Applies a Transform's three relative changes in turn and maps an axis into or out of the
 * parent's coordinates, inverting the matrix once.
 */
#include "engine/object.h"

namespace orra {

void Object::transform(const Transform& t) {
    transform(t.opacity);
    transform(t.size);
    transform(t.matrix);
}

Axis Object::convertAxisToParent(const Axis& a) const {
    return Axis(convertPointToParent(a.origin), convertVectorToParent(a.direction));
}

Axis Object::convertAxisFromParent(const Axis& a) const {
    Matrix4 inverse = matrix_.invert();
    return Axis(inverse.mul(a.origin), inverse.mul(a.direction));
}

}  // namespace orra
