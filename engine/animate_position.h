#pragma once

#include "engine/animate.h"
#include "engine/vector3.h"

namespace orra {

// Moves a node: relatively along its own axes (Move) or to an absolute
// position in its parent (Position), from wherever the node is at this point
// of the update.
class AnimatePosition : public Animate {
public:
    enum Kind { Move = 0, Position = 1 };

    static AnimatePosition* move(const Vector3& delta, double duration);
    static AnimatePosition* position(const Vector3& target, double duration);

    int kind() const { return kind_; }
    const Vector3& target() const { return target_; }

    void update(double v, Node* node) override;

private:
    AnimatePosition(int kind, const Vector3& target) : kind_(kind), target_(target) {}

    int kind_;
    Vector3 target_;
};

}  // namespace orra
