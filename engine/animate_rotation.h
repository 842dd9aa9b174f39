#pragma once

#include "engine/animate.h"
#include "engine/axis.h"
#include "engine/quaternion.h"
#include "engine/vector3.h"

namespace orra {

// Turns a node: by an angle (degrees) about a vector through its origin
// (AboutVector) or about a line in its own coordinates (AboutAxis), or
// towards an absolute orientation (ToOrientation).
class AnimateRotation : public Animate {
public:
    enum Kind { AboutVector = 0, AboutAxis = 1, ToOrientation = 2 };

    static AnimateRotation* rotate(float angle, const Vector3& vector);
    static AnimateRotation* rotate(float angle, const Axis& axis);
    static AnimateRotation* rotation(const Quaternion& orientation);

    int kind() const { return kind_; }
    float angle() const { return angle_; }
    const Vector3& vector() const { return vector_; }
    const Axis& axis() const { return axis_; }
    const Quaternion& quaternion() const { return quaternion_; }

    void update(double v, Node* node) override;

private:
    explicit AnimateRotation(int kind) : kind_(kind) {}

    int kind_;
    float angle_ = 0;
    Vector3 vector_;
    Axis axis_;
    Quaternion quaternion_;
};

}  // namespace orra
