/*
 * Builds half-lines and projects points onto them, mapping any projection that falls behind the
 * origin to the origin.
 */
#include "engine/axis.h"

namespace orra {

Axis::Axis(const Point3& a, const Point3& b) : origin(a), direction(b.sub(a).normalize()) {}

Point3 Axis::nearestPointTo(const Point3& p) const {
    float d = p.sub(origin).dot(direction);
    if (d < 0) return origin;
    return origin.add(direction.normalize(d));
}

}  // namespace orra
