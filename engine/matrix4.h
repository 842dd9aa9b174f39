#pragma once

#include <string>

#include "engine/quaternion.h"
#include "engine/vector3.h"

namespace orra {

struct Axis;

// A 4x4 matrix of 16 floats in OpenGL order: column-major, acting on column
// vectors (p' = M * p). Elements 12, 13, 14 are the translation.
// The in-place operations post-multiply (M <- M * Op), so they act in the
// matrix's own local frame. Angles in degrees.
class Matrix4 {
public:
    Matrix4() = default;  // identity
    // Rotation matrix of q (normalised first); a near-zero q gives the identity.
    explicit Matrix4(const Quaternion& q);

    static Matrix4 identity() { return Matrix4(); }
    static Matrix4 perspective(float fovy, float aspect, float near, float far);
    static Matrix4 frustum(float left, float right, float bottom, float top, float near, float far);
    static Matrix4 ortho(float left, float right, float bottom, float top, float near, float far);

    float* array() { return m; }
    const float* array() const { return m; }
    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }

    // Absolute translation.
    Vector3 position() const { return {m[12], m[13], m[14]}; }
    void position(const Vector3& p) { position(p.x, p.y, p.z); }
    void position(float x, float y, float z) {
        m[12] = x;
        m[13] = y;
        m[14] = z;
    }
    float x() const { return m[12]; }
    float y() const { return m[13]; }
    float z() const { return m[14]; }
    void x(float v) { m[12] = v; }
    void y(float v) { m[13] = v; }
    void z(float v) { m[14] = v; }

    // Relative changes in the local frame.
    void translate(float x, float y, float z);
    void translate(const Vector3& v) { translate(v.x, v.y, v.z); }
    void rotate(float angle, const Vector3& axis);  // no-op for an empty axis
    void rotate(float angle, const Axis& axis);     // about a line in local coordinates
    void rotateX(float angle);
    void rotateY(float angle);
    void rotateZ(float angle);
    void scale(float s) { scale(s, s, s); }
    void scale(float x, float y, float z);
    void scale(const Vector3& s) { scale(s.x, s.y, s.z); }

    // Lengths of the first three columns.
    Vector3 scale() const;
    // Absolute scale. A column of zero length yields non-finite values.
    void scaleTo(float s) { scaleTo(Vector3(s, s, s)); }
    void scaleTo(const Vector3& s);
    void resetScale();

    // The rotation part, scale removed.
    Quaternion quaternion() const;
    // Replaces the rotation part, keeping scale and translation.
    void quaternion(const Quaternion& q);

    Matrix4 mul(const Matrix4& b) const;  // this * b
    Matrix4 div(const Matrix4& b) const { return mul(b.invert()); }
    // General inverse; a singular matrix yields the identity.
    Matrix4 invert() const;
    Vector3 mul(const Vector3& v) const;  // w = 0
    Point3 mul(const Point3& p) const;    // w = 1, no perspective division
    // Where (x, y, 0) lands through this model-view-projection matrix on a
    // viewport of width x height pixels, origin at the bottom left; false when
    // it lies behind the eye or does not land at a finite place.
    bool project(float x, float y, float width, float height, float* px, float* py) const;

    // The 16 floats in storage order, "%8.2f" each, one column per line.
    std::string str() const;

    bool operator==(const Matrix4&) const = default;

    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

static_assert(sizeof(Matrix4) == 64);

}  // namespace orra
