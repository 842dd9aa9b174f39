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

    int kind() const { return _kind; }
    float angle() const { return _angle; }
    const Vector3& vector() const { return _vector; }
    const Axis& axis() const { return _axis; }
    const Quaternion& quaternion() const { return _quaternion; }

    void update(double v, Node* node) override;

private:
    explicit AnimateRotation(int kind) : _kind(kind) {}

    int _kind;
    float _angle = 0;
    Vector3 _vector;
    Axis _axis;
    Quaternion _quaternion;
};

}  // namespace orra
