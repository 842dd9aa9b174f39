#pragma once

#include "engine/animate.h"
#include "engine/vector3.h"

namespace orra {

// Scales a node: multiplies its scale by the factors (Relative) or brings it
// to an absolute scale (Absolute).
class AnimateScale : public Animate {
public:
    enum Kind { Relative = 0, Absolute = 1 };

    static AnimateScale* scale(const Vector3& factors);
    static AnimateScale* scaleTo(const Vector3& target);

    int kind() const { return kind_; }
    const Vector3& target() const { return target_; }

    void update(double v, Node* node) override;

private:
    AnimateScale(int kind, const Vector3& target) : kind_(kind), target_(target) {}

    int kind_;
    Vector3 target_;
};

}  // namespace orra
