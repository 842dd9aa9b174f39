/*
 * Quaternion arithmetic on x, y, z, w stored in that order. The axis-angle constructor converts
 * degrees to radians, and angle() converts back. slerp hands the work to glm, copying the
 * components by name so the storage order of glm::quat does not matter.
 */
#include "engine/quaternion.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>

namespace orra {

namespace {
// Degrees to radians and back: pi / 180 and 180 / pi.
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

glm::quat toGlm(const Quaternion& q) {
    glm::quat g;
    g.x = q.x();
    g.y = q.y();
    g.z = q.z();
    g.w = q.w();
    return g;
}
}  // namespace

Quaternion::Quaternion(float angle, const Vector3& axis) {
    // The angle is halved: 90 degrees about (0, 0, 1) gives h = pi/4 and q = (0, 0, 0.7071,
    // 0.7071).
    float h = static_cast<float>(angle * kDegToRad) * 0.5f;
    float s = std::sin(h);
    q_[0] = axis.x * s;
    q_[1] = axis.y * s;
    q_[2] = axis.z * s;
    q_[3] = std::cos(h);
}

float Quaternion::angle() const {
    // Rounding may push w of a unit quaternion just past +-1; acos would give NaN.
    float w = std::clamp(q_[3], -1.0f, 1.0f);
    // w = 0.7071 gives 2 * 45 = 90 degrees; the result lies in [0, 360].
    return static_cast<float>(2 * std::acos(w) * kRadToDeg);
}

Vector3 Quaternion::vector() const { return Vector3(q_[0], q_[1], q_[2]).normalize(); }

Quaternion Quaternion::add(const Quaternion& q) const {
    return {x() + q.x(), y() + q.y(), z() + q.z(), w() + q.w()};
}

Quaternion Quaternion::sub(const Quaternion& q) const {
    return {x() - q.x(), y() - q.y(), z() - q.z(), w() - q.w()};
}

Quaternion Quaternion::mul(const Quaternion& q) const {
    // Hamilton product, where i * j = k: (1, 0, 0, 0) times (0, 1, 0, 0) gives (0, 0, 1, 0).
    return {w() * q.x() + x() * q.w() + y() * q.z() - z() * q.y(),
            w() * q.y() + y() * q.w() + z() * q.x() - x() * q.z(),
            w() * q.z() + z() * q.w() + x() * q.y() - y() * q.x(),
            w() * q.w() - x() * q.x() - y() * q.y() - z() * q.z()};
}

Quaternion Quaternion::invert() const {
    float n = x() * x() + y() * y() + z() * z() + w() * w();
    // n is the squared norm; for a unit quaternion it is 1, and the result is just the conjugate.
    return {-x() / n, -y() / n, -z() / n, w() / n};
}

Quaternion Quaternion::slerp(const Quaternion& a, const Quaternion& b, float t) {
    glm::quat r = glm::slerp(toGlm(a), toGlm(b), t);
    return {r.x, r.y, r.z, r.w};
}

}  // namespace orra
