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
    Object(float width, float height, float depth) : size_(width, height, depth) {}
    virtual ~Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;

    // Placement.
    const Matrix4& matrix() const { return matrix_; }
    void matrix(const Matrix4& m) { matrix_ = m; }

    // Absolute translation in the parent's coordinates.
    Vector3 position() const { return matrix_.position(); }
    void position(const Vector3& p) { matrix_.position(p); }
    void position(float x, float y, float z) { matrix_.position(x, y, z); }
    float x() const { return matrix_.x(); }
    float y() const { return matrix_.y(); }
    float z() const { return matrix_.z(); }
    void x(float v) { matrix_.x(v); }
    void y(float v) { matrix_.y(v); }
    void z(float v) { matrix_.z(v); }

    // Relative movement along the object's own (rotated, scaled) axes.
    void move(float x, float y, float z) { matrix_.translate(x, y, z); }
    void move(const Vector3& v) { matrix_.translate(v); }
    void moveX(float d) { matrix_.translate(d, 0, 0); }
    void moveY(float d) { matrix_.translate(0, d, 0); }
    void moveZ(float d) { matrix_.translate(0, 0, d); }

    void rotateX(float a) { matrix_.rotateX(a); }
    void rotateY(float a) { matrix_.rotateY(a); }
    void rotateZ(float a) { matrix_.rotateZ(a); }
    void rotate(float angle, const Vector3& axis) { matrix_.rotate(angle, axis); }
    void rotate(float angle, const Axis& axis) { matrix_.rotate(angle, axis); }

    // Relative scale.
    void scale(float s) { matrix_.scale(s); }
    void scale(float x, float y, float z) { matrix_.scale(x, y, z); }
    void scale(const Vector3& s) { matrix_.scale(s); }
    // Current and absolute scale.
    Vector3 scale() const { return matrix_.scale(); }
    void scaleTo(float s) { matrix_.scaleTo(s); }
    void scaleTo(const Vector3& s) { matrix_.scaleTo(s); }

    Quaternion quaternion() const { return matrix_.quaternion(); }
    void quaternion(const Quaternion& q) { matrix_.quaternion(q); }

    // Size.
    const Vector3& size() const { return size_; }
    void size(const Vector3& s) { size_ = s; }
    void size(float w, float h, float d) { size_ = Vector3(w, h, d); }
    float width() const { return size_.x; }
    float height() const { return size_.y; }
    float depth() const { return size_.z; }
    void width(float v) { size_.x = v; }
    void height(float v) { size_.y = v; }
    void depth(float v) { size_.z = v; }

    // Opacity (not clamped); 0 means hidden.
    float opacity() const { return opacity_; }
    void opacity(float o) { opacity_ = o; }
    void show() { opacity_ = 1; }
    void hide() { opacity_ = 0; }
    bool hidden() const { return opacity_ == 0; }

    // Relative changes: opacity += d, size += d, matrix <- m * matrix (a change
    // expressed in the parent's coordinates), or all three from a Transform.
    void transform(float d) { opacity_ += d; }
    void transform(const Vector3& d) { size_ = size_.add(d); }
    void transform(const Matrix4& m) { matrix_ = m.mul(matrix_); }
    void transform(const Transform& t);

    // Conversions between this object's coordinates and its parent's.
    Point3 convertPointToParent(const Point3& p) const { return matrix_.mul(p); }
    Point3 convertPointFromParent(const Point3& p) const { return matrix_.invert().mul(p); }
    Vector3 convertVectorToParent(const Vector3& v) const { return matrix_.mul(v); }
    Vector3 convertVectorFromParent(const Vector3& v) const { return matrix_.invert().mul(v); }
    Axis convertAxisToParent(const Axis& a) const;
    Axis convertAxisFromParent(const Axis& a) const;
    Matrix4 convertMatrixToParent(const Matrix4& m) const { return matrix_.mul(m); }
    Matrix4 convertMatrixFromParent(const Matrix4& m) const { return matrix_.invert().mul(m); }

private:
    Matrix4 matrix_;
    Vector3 size_;
    float opacity_ = 1;
};

}  // namespace orra
