/*
 * Builds a Transform by subtracting a's opacity and size from b's and dividing b's matrix by a's.
 */
#include "engine/transform.h"

#include "engine/object.h"

namespace orra {

Transform Transform::transformBetween(const Object& a, const Object& b) {
    Transform t;
    t.opacity = b.opacity() - a.opacity();
    t.size = b.size().sub(a.size());
    t.matrix = b.matrix().div(a.matrix());
    return t;
}

}  // namespace orra
