#include "viewer/node/transition.h"

#include "engine/animate.h"
#include "stage/view_node.h"

void fadeNode(mosa::ViewNode* node, float opacity, float duration) {
    node->runAnimation(orra::Animate::opacity(opacity, duration));
}

void Transition::change(mosa::ViewNode* from, mosa::ViewNode* to) const {
    if (to) {
        to->position(0, 0, 0);
        to->show();
    }
    if (from) {
        from->position(0, 0, 0);
        from->hide();
    }
}

void Transition::slide(mosa::ViewNode* from, mosa::ViewNode* to, bool left) const {
    float w = static_cast<float>(size.width());
    // The outgoing node ends with its far extent (frame or zoomed image,
    // whichever reaches further) on the viewport's edge, so nothing of it
    // stays visible.
    float t = 0;
    if (from) {
        t = left ? -0.5f * w - (from->xRight() - from->x())
                 : 0.5f * w + (from->x() - from->xLeft());
    }
    if (to) {
        to->show();
        slideNodeTo(to, orra::Vector3(0, 0, 0));
    }
    if (from) {
        from->show();
        slideNodeTo(from, orra::Vector3(t, 0, 0));
    }
}

void Transition::slideNodeTo(mosa::ViewNode* node, const orra::Vector3& target) const {
    orra::Animate* a = orra::Animate::position(target, duration);
    a->timingFunc(orra::TimingFuncEaseInOut);
    node->runAnimation(a);
}

void Transition::fade(mosa::ViewNode* from, mosa::ViewNode* to) const {
    if (to) {
        if (orra::Node* parent = to->parent()) parent->bringSubnodeToFront(to);
        to->hide();
        to->position(0, 0, 0);
        fadeNode(to, 1, duration);
    }
    if (from) {
        from->show();
        // Just behind the incoming node, which is drawn over it.
        from->position(0, 0, 0.1f);
        fadeNode(from, 0, duration);
    }
}
