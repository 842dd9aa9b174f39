#pragma once

#include <string>

namespace orra {

// A direction or a size: three floats, laid out exactly as x, y, z so that
// arrays of them can go straight to the graphics library. Transformed with
// w = 0 (translation never applies to a Vector3).
struct Vector3 {
    float x = 0, y = 0, z = 0;

    Vector3() = default;
    Vector3(float x, float y, float z) : x(x), y(y), z(z) {}

    float* array() { return &x; }
    const float* array() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }

    Vector3 add(const Vector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    Vector3 sub(const Vector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    Vector3 mul(float k) const { return {x * k, y * k, z * k}; }
    Vector3 negate() const { return {-x, -y, -z}; }
    Vector3 invert() const { return negate(); }
    float dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    Vector3 cross(const Vector3& v) const;
    float length() const;
    // A zero-length vector comes back unchanged from both forms.
    Vector3 normalize() const;
    Vector3 normalize(float len) const;
    // Projection of this onto v; v must not be zero.
    Vector3 project(const Vector3& v) const;
    bool empty() const { return x == 0 && y == 0 && z == 0; }
    // Linear interpolation a + (b - a) * t; t == 1 yields b exactly.
    static Vector3 slerp(const Vector3& a, const Vector3& b, float t);
    // Each component as "%8.2f", joined by ",".
    std::string str() const;

    bool operator==(const Vector3&) const = default;
};

// A position: the same three floats, transformed with w = 1.
struct Point3 : Vector3 {
    Point3() = default;
    Point3(float x, float y, float z) : Vector3(x, y, z) {}
    Point3(const Vector3& v) : Vector3(v) {}  // NOLINT: a vector names a position freely
};

static_assert(sizeof(Vector3) == 12 && sizeof(Point3) == 12);

}  // namespace orra
