/*
 * The Vector3 operations that need more than one expression, built on the inline add, sub, mul and
 * dot.
 */
#include "engine/vector3.h"

#include <cmath>
#include <cstdio>

namespace orra {

Vector3 Vector3::cross(const Vector3& v) const {
    return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
}

float Vector3::length() const { return std::sqrt(x * x + y * y + z * z); }

Vector3 Vector3::normalize() const {
    float len = length();
    return len == 0 ? *this : mul(1 / len);
}

Vector3 Vector3::normalize(float len) const {
    float current = length();
    return current == 0 ? *this : mul(len / current);
}

// Scales v by (this·v)/(v·v): with this = (2, 3, 0) and v = (1, 0, 0) that ratio is 2, giving (2,
// 0, 0).
Vector3 Vector3::project(const Vector3& v) const { return v.mul(dot(v) / v.dot(v)); }

Vector3 Vector3::slerp(const Vector3& a, const Vector3& b, float t) {
    if (t == 1) return b;
    return a.add(b.sub(a).mul(t));
}

std::string Vector3::str() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%8.2f,%8.2f,%8.2f", x, y, z);
    return buf;
}

}  // namespace orra
