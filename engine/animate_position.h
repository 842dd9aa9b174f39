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

    int kind() const { return _kind; }
    const Vector3& target() const { return _target; }

    void update(double v, Node* node) override;

private:
    AnimatePosition(int kind, const Vector3& target) : _kind(kind), _target(target) {}

    int _kind;
    Vector3 _target;
};

}  // namespace orra
