#include "engine/animate_rotation.h"

#include "engine/node.h"

namespace orra {

AnimateRotation* AnimateRotation::rotate(float angle, const Vector3& vector) {
    auto* a = new AnimateRotation(AboutVector);
    a->_angle = angle;
    a->_vector = vector;
    return a;
}

AnimateRotation* AnimateRotation::rotate(float angle, const Axis& axis) {
    auto* a = new AnimateRotation(AboutAxis);
    a->_angle = angle;
    a->_axis = axis;
    return a;
}

AnimateRotation* AnimateRotation::rotation(const Quaternion& orientation) {
    auto* a = new AnimateRotation(ToOrientation);
    a->_quaternion = orientation;
    return a;
}

void AnimateRotation::update(double v, Node* node) {
    const float angle = static_cast<float>(_angle * v);
    switch (_kind) {
        case AboutVector:
            node->rotate(angle, _vector);
            break;
        case AboutAxis:
            node->rotate(angle, _axis);
            break;
        default:
            node->quaternion(
                Quaternion::slerp(node->quaternion(), _quaternion, static_cast<float>(v)));
            break;
    }
}

}  // namespace orra
