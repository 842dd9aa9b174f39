#pragma once

#include "engine/animate.h"

namespace orra {

// Fades a node to an absolute opacity.
class AnimateOpacity : public Animate {
public:
    static AnimateOpacity* opacity(double target, double duration);

    float target() const { return target_; }

    void update(double v, Node* node) override;

private:
    explicit AnimateOpacity(float target) : target_(target) {}

    float target_;
};

}  // namespace orra
