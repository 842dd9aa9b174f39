/*
 * Implements a 4x4 float matrix stored column-major in m, with the translation in m[12..14].
 * translate, rotate and scale post-multiply the current matrix, so each new step acts in the local
 * space of what is already there. Rotation angles arrive in degrees and are converted to radians.
 * glm is used only to invert and to extract a quaternion, by copying the 16 floats in and out.
 * rotation and ortho set only some entries and keep a default-constructed Matrix4's values in the
 * rest.
 */
#include "engine/matrix4.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include "engine/axis.h"

namespace orra {

namespace {
constexpr double kDegToRad = 0.017453292519943295;

float radians(float degrees) { return static_cast<float>(degrees * kDegToRad); }

glm::mat4 toGlm(const Matrix4& m) {
    glm::mat4 g;
    std::memcpy(&g[0][0], m.array(), sizeof(float) * 16);
    return g;
}

Matrix4 fromGlm(const glm::mat4& g) {
    Matrix4 m;
    std::memcpy(m.array(), &g[0][0], sizeof(float) * 16);
    return m;
}

// The length of the top three entries of column c, the scale along that axis.
float columnLength(const float* m, int c) {
    return std::sqrt(m[c * 4] * m[c * 4] + m[c * 4 + 1] * m[c * 4 + 1] +
                     m[c * 4 + 2] * m[c * 4 + 2]);
}

// Rotation by angle radians about a unit axis.
Matrix4 rotation(float angle, float x, float y, float z) {
    // Axis-angle form; the axis must be unit length, which rotate ensures by normalising and the
    // rotateX/Y/Z axes already are.
    float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    Matrix4 r;
    float* m = r.array();
    m[0] = c + x * x * k;
    m[1] = x * y * k + z * s;
    m[2] = x * z * k - y * s;
    m[4] = x * y * k - z * s;
    m[5] = c + y * y * k;
    m[6] = y * z * k + x * s;
    m[8] = x * z * k + y * s;
    m[9] = y * z * k - x * s;
    m[10] = c + z * z * k;
    return r;
}
}  // namespace

Matrix4::Matrix4(const Quaternion& q0) {
    // A near-zero quaternion carries no rotation, so the default matrix is kept.
    if (std::fabs(q0.x()) + std::fabs(q0.y()) + std::fabs(q0.z()) + std::fabs(q0.w()) < 0.001f)
        return;
    // Normalising lets a non-unit quaternion still give a pure rotation: (0, 0, 0, 2) becomes w =
    // 1, the identity.
    float n = std::sqrt(q0.x() * q0.x() + q0.y() * q0.y() + q0.z() * q0.z() + q0.w() * q0.w());
    float x = q0.x() / n, y = q0.y() / n, z = q0.z() / n, w = q0.w() / n;
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y + z * w);
    m[2] = 2 * (x * z - y * w);
    m[4] = 2 * (x * y - z * w);
    m[5] = 1 - 2 * (x * x + z * z);
    m[6] = 2 * (y * z + x * w);
    m[8] = 2 * (x * z + y * w);
    m[9] = 2 * (y * z - x * w);
    m[10] = 1 - 2 * (x * x + y * y);
}

Matrix4 Matrix4::perspective(float fovy, float aspect, float near, float far) {
    // f is the cotangent of half the vertical field of view: fovy 90 gives f = 1.
    float f = 1.0f / std::tan(radians(fovy) / 2);
    Matrix4 r;
    std::memset(r.m, 0, sizeof r.m);
    r.m[0] = f / aspect;
    r.m[5] = f;
    r.m[10] = (near + far) / (near - far);
    r.m[11] = -1;
    r.m[14] = 2 * far * near / (near - far);
    return r;
}

Matrix4 Matrix4::frustum(float left, float right, float bottom, float top, float near, float far) {
    Matrix4 r;
    std::memset(r.m, 0, sizeof r.m);
    r.m[0] = 2 * near / (right - left);
    r.m[5] = 2 * near / (top - bottom);
    r.m[8] = (right + left) / (right - left);
    r.m[9] = (top + bottom) / (top - bottom);
    r.m[10] = -(far + near) / (far - near);
    r.m[11] = -1;
    r.m[14] = -2 * far * near / (far - near);
    return r;
}

Matrix4 Matrix4::ortho(float left, float right, float bottom, float top, float near, float far) {
    Matrix4 r;
    r.m[0] = 2 / (right - left);
    r.m[5] = 2 / (top - bottom);
    r.m[10] = -2 / (far - near);
    r.m[12] = -(right + left) / (right - left);
    r.m[13] = -(top + bottom) / (top - bottom);
    r.m[14] = -(far + near) / (far - near);
    return r;
}

void Matrix4::translate(float x, float y, float z) {
    // Only column 3 changes, by x, y, z times the first three columns. From the identity,
    // translate(1, 2, 3) sets m[12..14] to 1, 2, 3.
    for (int i = 0; i < 4; ++i) m[12 + i] += m[i] * x + m[4 + i] * y + m[8 + i] * z;
}

void Matrix4::rotate(float angle, const Vector3& axis) {
    // A zero axis has no direction, so the matrix is left as it is.
    if (axis.empty()) return;
    Vector3 n = axis.normalize();
    *this = mul(rotation(radians(angle), n.x, n.y, n.z));
}

void Matrix4::rotate(float angle, const Axis& axis) {
    if (axis.direction.empty()) return;
    // Moving to the axis origin, rotating, then moving back turns about a line through origin
    // rather than through local zero.
    translate(axis.origin);
    rotate(angle, axis.direction);
    translate(axis.origin.negate());
}

void Matrix4::rotateX(float angle) { *this = mul(rotation(radians(angle), 1, 0, 0)); }
void Matrix4::rotateY(float angle) { *this = mul(rotation(radians(angle), 0, 1, 0)); }
void Matrix4::rotateZ(float angle) { *this = mul(rotation(radians(angle), 0, 0, 1)); }

// Scaling columns 0-2 post-multiplies by a diagonal scale; the translation column is untouched.
void Matrix4::scale(float x, float y, float z) {
    for (int i = 0; i < 4; ++i) {
        m[i] *= x;
        m[4 + i] *= y;
        m[8 + i] *= z;
    }
}

Vector3 Matrix4::scale() const {
    // Each axis's scale is the length of its unit vector's image. mul(Vector3) uses only the 3x3
    // part, so translation is ignored.
    return {mul(Vector3(1, 0, 0)).length(), mul(Vector3(0, 1, 0)).length(),
            mul(Vector3(0, 0, 1)).length()};
}

void Matrix4::scaleTo(const Vector3& s) {
    Vector3 k = scale();
    // Each axis is multiplied by target over current: current 2 and target 6 scale it by 3.
    scale(s.x / k.x, s.y / k.y, s.z / k.z);
}

void Matrix4::resetScale() {
    Vector3 k = scale();
    scale(1 / k.x, 1 / k.y, 1 / k.z);
}

Quaternion Matrix4::quaternion() const {
    glm::mat3 r;
    for (int c = 0; c < 3; ++c) {
        // Dividing out each column's length strips scale, so quat_cast receives a rotation.
        float len = columnLength(m, c);
        // A collapsed column has no direction to contribute; leave it zero.
        float k = len == 0 ? 0 : 1 / len;
        for (int i = 0; i < 3; ++i) r[c][i] = m[c * 4 + i] * k;
    }
    glm::quat q = glm::quat_cast(r);
    return {q.x, q.y, q.z, q.w};
}

void Matrix4::quaternion(const Quaternion& q) {
    // The current rotation is turned back by its negated angle about its own axis before q's is
    // applied, both through rotate.
    Quaternion r = quaternion();
    rotate(-r.angle(), r.vector());
    rotate(q.angle(), q.vector());
}

bool Matrix4::project(float x, float y, float width, float height, float* px, float* py) const {
    // Clip coordinates of (x, y, 0, 1), then the perspective division and the
    // viewport transform.
    const float w = m[3] * x + m[7] * y + m[15];
    // A w at or below the small bound, or NaN, means the point is on or behind the eye plane, so
    // it has no screen position.
    if (!(w > 1e-6f)) return false;
    *px = ((m[0] * x + m[4] * y + m[12]) / w + 1) * 0.5f * width;
    *py = ((m[1] * x + m[5] * y + m[13]) / w + 1) * 0.5f * height;
    // Values that overflow to infinity count as failure too.
    return std::isfinite(*px) && std::isfinite(*py);
}

Matrix4 Matrix4::mul(const Matrix4& b) const {
    Matrix4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            // Element (row, c) of the product this * b in column-major order.
            for (int k = 0; k < 4; ++k) sum += m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = sum;
        }
    }
    return r;
}

Matrix4 Matrix4::invert() const {
    glm::mat4 g = toGlm(*this);
    float det = glm::determinant(g);
    // A singular or non-finite matrix returns the default matrix instead of an inverse.
    if (det == 0 || !std::isfinite(det)) return Matrix4();
    return fromGlm(glm::inverse(g));
}

Vector3 Matrix4::mul(const Vector3& v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Point3 Matrix4::mul(const Point3& p) const {
    // Points also get the translation: the 3x3 image plus position().
    return Point3(mul(static_cast<const Vector3&>(p)).add(position()));
}

std::string Matrix4::str() const {
    std::string s;
    char buf[64];
    for (int i = 0; i < 16; ++i) {
        // Entries print in storage order, four per line, so each printed line is one column.
        std::snprintf(buf, sizeof buf, "%8.2f%c", m[i], i % 4 == 3 ? '\n' : ' ');
        s += buf;
    }
    return s;
}

}  // namespace orra
