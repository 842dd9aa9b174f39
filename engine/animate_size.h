#pragma once

#include "engine/animate.h"
#include "engine/vector3.h"

namespace orra {

// Resizes a node to an absolute size.
class AnimateSize : public Animate {
public:
    static AnimateSize* size(const Vector3& target);

    const Vector3& target() const { return _target; }

    void update(double v, Node* node) override;

private:
    explicit AnimateSize(const Vector3& target) : _target(target) {}

    Vector3 _target;
};

}  // namespace orra
