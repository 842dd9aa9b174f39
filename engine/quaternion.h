#pragma once

#include "engine/vector3.h"

namespace orra {

// A rotation as x, y, z (vector part) then w (scalar part). Angles in degrees.
class Quaternion {
public:
    Quaternion() = default;  // identity
    Quaternion(float x, float y, float z, float w) : q_{x, y, z, w} {}
    // Rotation by angle degrees about axis; the axis is taken as given, not normalised.
    Quaternion(float angle, const Vector3& axis);

    float x() const { return q_[0]; }
    float y() const { return q_[1]; }
    float z() const { return q_[2]; }
    float w() const { return q_[3]; }
    const float* array() const { return q_; }

    // Rotation angle in degrees, 2 acos(w); 0 when w lies outside [-1, 1] by rounding.
    float angle() const;
    // Rotation axis (vector part normalised); zero for a vector part of zero length.
    Vector3 vector() const;

    Quaternion add(const Quaternion& q) const;
    Quaternion sub(const Quaternion& q) const;
    Quaternion mul(const Quaternion& q) const;  // Hamilton product this * q
    Quaternion invert() const;                  // conjugate / squared norm
    Quaternion div(const Quaternion& q) const { return mul(q.invert()); }
    // Spherical linear interpolation of unit quaternions, shortest path.
    static Quaternion slerp(const Quaternion& a, const Quaternion& b, float t);

    bool operator==(const Quaternion&) const = default;

private:
    float q_[4] = {0, 0, 0, 1};
};

static_assert(sizeof(Quaternion) == 16);

}  // namespace orra
