#pragma once

#include "engine/matrix4.h"
#include "engine/vector3.h"

namespace orra {

class Object;

// The difference between the visible state of two objects. Applying
// transformBetween(a, b) to a (Object::transform) turns a's opacity, size
// and matrix into b's.
struct Transform {
    float opacity = 0;
    Vector3 size;
    Matrix4 matrix;

    // opacity and size differences, matrix b * a^-1.
    static Transform transformBetween(const Object& a, const Object& b);
};

}  // namespace orra
