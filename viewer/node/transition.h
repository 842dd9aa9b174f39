#pragma once

#include <QSizeF>

#include "engine/vector3.h"

namespace mosa {
class ViewNode;
}

// Runs an opacity animation to `opacity` over `duration` seconds on node.
void fadeNode(mosa::ViewNode* node, float opacity, float duration);

// The change from one image node to the next: instantly, as a horizontal
// slide or as a cross-fade. A plain value built on demand from the window's
// animation duration and viewport size. In every operation `from` is the node
// being left and `to` the node being shown; either may be null and is then
// skipped. Animations go to the nodes' animators; nothing is kept here.
// Main thread.
struct Transition {
    float duration = 0;  // seconds for one slide or fade
    QSizeF size;         // the viewport, in points

    Transition() = default;
    Transition(float duration, const QSizeF& size) : duration(duration), size(size) {}

    // Both nodes to the centre; to shown, from hidden. No animation.
    void change(mosa::ViewNode* from, mosa::ViewNode* to) const;
    // The images travel left (forward in the list) or right (back).
    void slideLeft(mosa::ViewNode* from, mosa::ViewNode* to) const { slide(from, to, true); }
    void slideRight(mosa::ViewNode* from, mosa::ViewNode* to) const { slide(from, to, false); }
    // to comes to the centre; from leaves the viewport entirely, zoomed
    // overflow included.
    void slide(mosa::ViewNode* from, mosa::ViewNode* to, bool left) const;
    // An eased position animation of node to target.
    void slideNodeTo(mosa::ViewNode* node, const orra::Vector3& target) const;
    // to fades in at the centre in front of its siblings; from fades out just
    // behind it.
    void fade(mosa::ViewNode* from, mosa::ViewNode* to) const;
};
