#pragma once

#include "engine/vector3.h"

namespace orra {

// A half-line: an origin and a direction.
struct Axis {
    Point3 origin;
    Vector3 direction;

    Axis() = default;
    // From a towards b; the direction is normalised.
    Axis(const Point3& a, const Point3& b);
    // Origin and direction as given; the direction is not normalised.
    Axis(const Point3& origin, const Vector3& direction) : origin(origin), direction(direction) {}

    // The point of the half-line nearest to p; points behind the origin map to the origin.
    Point3 nearestPointTo(const Point3& p) const;
};

}  // namespace orra
