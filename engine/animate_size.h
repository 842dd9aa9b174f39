#pragma once

#include "engine/animate.h"
#include "engine/vector3.h"

namespace orra {

// Resizes a node to an absolute size.
class AnimateSize : public Animate {
public:
    static AnimateSize* size(const Vector3& target);

    const Vector3& target() const { return target_; }

    void update(double v, Node* node) override;

private:
    explicit AnimateSize(const Vector3& target) : target_(target) {}

    Vector3 target_;
};

}  // namespace orra
