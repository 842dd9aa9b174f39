#pragma once

#include "engine/animate.h"

namespace orra {

// Fades a node to an absolute opacity.
class AnimateOpacity : public Animate {
public:
    static AnimateOpacity* opacity(double target, double duration);

    float target() const { return _target; }

    void update(double v, Node* node) override;

private:
    explicit AnimateOpacity(float target) : _target(target) {}

    float _target;
};

}  // namespace orra
