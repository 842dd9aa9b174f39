#pragma once

#include "engine/axis.h"
#include "engine/matrix4.h"
#include "engine/quaternion.h"
#include "engine/transform.h"
#include "engine/vector3.h"

namespace orra {

// Anything with a placement in its parent (matrix), a size and an opacity.
// The size is descriptive: content is centred on the local origin, and
// nothing here scales or clips by it. Angles in degrees.
class Object {
public:
    Object() = default;
    Object(float width, float height, float depth) : _size(width, height, depth) {}
    virtual ~Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;

    // Placement.
    const Matrix4& matrix() const { return _matrix; }
    void matrix(const Matrix4& m) { _matrix = m; }

    // Absolute translation in the parent's coordinates.
    Vector3 position() const { return _matrix.position(); }
    void position(const Vector3& p) { _matrix.position(p); }
    void position(float x, float y, float z) { _matrix.position(x, y, z); }
    float x() const { return _matrix.x(); }
    float y() const { return _matrix.y(); }
    float z() const { return _matrix.z(); }
    void x(float v) { _matrix.x(v); }
    void y(float v) { _matrix.y(v); }
    void z(float v) { _matrix.z(v); }

    // Relative movement along the object's own (rotated, scaled) axes.
    void move(float x, float y, float z) { _matrix.translate(x, y, z); }
    void move(const Vector3& v) { _matrix.translate(v); }
    void moveX(float d) { _matrix.translate(d, 0, 0); }
    void moveY(float d) { _matrix.translate(0, d, 0); }
    void moveZ(float d) { _matrix.translate(0, 0, d); }

    void rotateX(float a) { _matrix.rotateX(a); }
    void rotateY(float a) { _matrix.rotateY(a); }
    void rotateZ(float a) { _matrix.rotateZ(a); }
    void rotate(float angle, const Vector3& axis) { _matrix.rotate(angle, axis); }
    void rotate(float angle, const Axis& axis) { _matrix.rotate(angle, axis); }

    // Relative scale.
    void scale(float s) { _matrix.scale(s); }
    void scale(float x, float y, float z) { _matrix.scale(x, y, z); }
    void scale(const Vector3& s) { _matrix.scale(s); }
    // Current and absolute scale.
    Vector3 scale() const { return _matrix.scale(); }
    void scaleTo(float s) { _matrix.scaleTo(s); }
    void scaleTo(const Vector3& s) { _matrix.scaleTo(s); }

    Quaternion quaternion() const { return _matrix.quaternion(); }
    void quaternion(const Quaternion& q) { _matrix.quaternion(q); }

    // Size.
    const Vector3& size() const { return _size; }
    void size(const Vector3& s) { _size = s; }
    void size(float w, float h, float d) { _size = Vector3(w, h, d); }
    float width() const { return _size.x; }
    float height() const { return _size.y; }
    float depth() const { return _size.z; }
    void width(float v) { _size.x = v; }
    void height(float v) { _size.y = v; }
    void depth(float v) { _size.z = v; }

    // Opacity (not clamped); 0 means hidden.
    float opacity() const { return _opacity; }
    void opacity(float o) { _opacity = o; }
    void show() { _opacity = 1; }
    void hide() { _opacity = 0; }
    bool hidden() const { return _opacity == 0; }

    // Relative changes: opacity += d, size += d, matrix <- m * matrix (a change
    // expressed in the parent's coordinates), or all three from a Transform.
    void transform(float d) { _opacity += d; }
    void transform(const Vector3& d) { _size = _size.add(d); }
    void transform(const Matrix4& m) { _matrix = m.mul(_matrix); }
    void transform(const Transform& t);

    // Conversions between this object's coordinates and its parent's.
    Point3 convertPointToParent(const Point3& p) const { return _matrix.mul(p); }
    Point3 convertPointFromParent(const Point3& p) const { return _matrix.invert().mul(p); }
    Vector3 convertVectorToParent(const Vector3& v) const { return _matrix.mul(v); }
    Vector3 convertVectorFromParent(const Vector3& v) const { return _matrix.invert().mul(v); }
    Axis convertAxisToParent(const Axis& a) const;
    Axis convertAxisFromParent(const Axis& a) const;
    Matrix4 convertMatrixToParent(const Matrix4& m) const { return _matrix.mul(m); }
    Matrix4 convertMatrixFromParent(const Matrix4& m) const { return _matrix.invert().mul(m); }

private:
    Matrix4 _matrix;
    Vector3 _size;
    float _opacity = 1;
};

}  // namespace orra
