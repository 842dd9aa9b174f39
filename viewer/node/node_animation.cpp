/*
 * Animates a view node and its content sprite for a NodeAnimation::Window. It presents, shakes,
 * fits, centres, rotates and zooms them, and clamps a panned position. Each operation builds an
 * orra::Animate and hands it to runAnimation. Callbacks receive the window as user data: on each
 * update step they lay out the neighbours, and at the end they refresh the scale and title.
 * rotate_callback builds a temporary NodeAnimation to clamp and re-centre the current file's node.
 * Most animations last 0.8 of the window's duration, which is 0 without a window.
 */
#include "viewer/node/node_animation.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/animate.h"
#include "engine/impl/sprite_node.h"
#include "stage/view_node.h"
#include "viewer/node/node_manager.h"

namespace {

// Fraction of the window's animation duration that node animations take.
constexpr double kNodeAnimationShare = 0.8;
// The smallest side, in units, an image can be zoomed out to.
constexpr float kMinimumSide = 20;
// How much of an overflowing image always stays inside the frame.
constexpr float kReachMargin = 30;

}  // namespace

void animate_callback(const orra::Animate& a, void* userData) {
    auto* window = static_cast<NodeAnimation::Window*>(userData);
    if (!window) return;
    // Update steps keep the neighbouring nodes placed beside a node whose size or position is
    // changing; only the end reports a possible change of scale.
    if (a.state() == orra::AnimateStateDidUpdate) {
        if (NodeManager* nodes = window->nodes()) nodes->updateVisibleNodes();
    } else if (a.isEnded()) {
        window->scaleChanged();
    }
}

void rotate_callback(const orra::Animate& a, void* userData) {
    auto* window = static_cast<NodeAnimation::Window*>(userData);
    if (!window || !a.isEnded()) return;
    // The node of the current file, looked up without loading or seeking.
    NodeManager* nodes = window->nodes();
    // The node is null when the current file has none yet; only the title is then updated.
    mosa::ViewNode* node = nodes ? nodes->nodeOfFile(nodes->currentFile()) : nullptr;
    if (node) {
        NodeAnimation animation(window);
        animation.restrictNodeContentPosition(node);
        animation.tryCenterNode(node);
    }
    // The title names the turned size.
    window->updateTitle();
}

double NodeAnimation::duration() const { return window_ ? window_->animationDuration() : 0; }

void NodeAnimation::presentNode(mosa::ViewNode* node) {
    if (!node) return;
    orra::Animate* a =
        orra::Animate::position(orra::Vector3(0, 0, 0), kNodeAnimationShare * duration());
    a->callback(animate_callback, window_);
    node->runAnimation(a);
}

void NodeAnimation::shakeNode(mosa::ViewNode* node, const orra::Vector3& v) {
    if (!node) return;
    orra::Animate* a = orra::Animate::move(v, kNodeAnimationShare * duration());
    // Out to v and back again within the one run.
    a->easingFunc(orra::TimingFuncLoop);
    node->runAnimation(a);
    if (window_) window_->showControlBar();
}

void NodeAnimation::scaleNodeContent(mosa::ViewNode* node, std::string_view type) {
    if (!node) return;
    orra::SpriteNode* content = node->content();
    orra::Vector3 s0 = content->scale();
    orra::Vector3 p0 = content->position();

    // Apply the fit at once to learn where it ends, then animate there from
    // where the content stands now.
    if (type == "fillsize") {
        node->setContentToFill();
    } else if (type == "originsize") {
        node->setContentToOrigin();
    } else if (type == "bestsize") {
        node->setContentToBestSize();
    } else {
        return;
    }
    orra::Vector3 s1 = content->scale();
    orra::Vector3 p1 = content->position();
    // A fitted image is re-centred.
    if (!node->isContentOverflow()) p1 = orra::Vector3(0, 0, 0);

    // The fit was applied only to read its result: scale and position go back so the animation
    // starts from what is on screen.
    content->position(p0);
    content->scaleTo(s0);

    double d = kNodeAnimationShare * duration();
    content->runAnimation(orra::Animate::position(p1, d));
    // Only the scale animation carries the callback, so each fit reports its end once.
    orra::Animate* scale = orra::Animate::scaleTo(s1);
    scale->duration(d);
    scale->callback(animate_callback, window_);
    content->runAnimation(scale);
}

void NodeAnimation::tryCenterNode(mosa::ViewNode* node) {
    // Overflowing content is left where the user panned it.
    if (!node || node->isContentOverflow() || node->isContentCentered()) return;
    node->content()->runAnimation(
        orra::Animate::position(orra::Vector3(0, 0, 0), kNodeAnimationShare * duration()));
}

void NodeAnimation::rotateNode(mosa::ViewNode* node, std::string_view axis, float degree) {
    if (!node || axis.empty()) return;
    orra::Vector3 screen;
    // Only the first character counts, so "X", "x" and "xaxis" all select the x axis.
    switch (std::tolower(static_cast<unsigned char>(axis.front()))) {
        case 'x':
            screen = orra::Vector3(1, 0, 0);
            break;
        case 'y':
            screen = orra::Vector3(0, 1, 0);
            break;
        case 'z':
            screen = orra::Vector3(0, 0, 1);
            break;
        default:
            return;
    }
    // Rotations apply about the content's own axes, which earlier turns and
    // flips may have changed: find the screen axis among them.
    orra::SpriteNode* content = node->content();
    orra::Vector3 local = content->convertVectorFromWorld(screen);
    orra::Vector3 snapped;
    // A screen z turn uses the sign of the local z. For x or y, the larger local component wins:
    // after a 90° turn about z, the screen x maps to local ±y, so y is chosen.
    if (screen.z != 0) {
        snapped = orra::Vector3(0, 0, local.z < 0 ? -1.0f : 1.0f);
    } else if (std::fabs(local.x) >= std::fabs(local.y)) {
        snapped = orra::Vector3(local.x < 0 ? -1.0f : 1.0f, 0, 0);
    } else {
        snapped = orra::Vector3(0, local.y < 0 ? -1.0f : 1.0f, 0);
    }

    orra::Animate* a = orra::Animate::rotate(degree, snapped);
    a->callback(rotate_callback, window_);
    // Duration grows with the square root of the angle and is not cut to the 0.8 share: 90° takes
    // about 0.71 of the duration, 180° the full duration, 360° about 1.41.
    a->duration(std::sqrt(std::fabs(degree) / 180.0) * duration());
    a->easingFunc(orra::TimingFuncEaseInOut);
    content->runAnimation(a);
}

void NodeAnimation::zoomNode(mosa::ViewNode* node, float delta, const orra::Point3& pos) {
    if (!node) return;
    orra::Point3 p = node->convertPointFromWorld(pos);
    float z = node->zoom() + delta;
    // Zooming out stops at floor = max(m/ow, m/oh), with m = min(20, ow, oh). For a 400×200 image,
    // m = 20 and floor = 0.1, leaving the smaller side at 20. For a 10×30 image, m = 10 and floor
    // = 1, so z stays 1.
    if (z < 1) {
        float ow = node->originWidth(), oh = node->originHeight();
        float m = std::min({kMinimumSide, ow, oh});
        float floor = std::max(m / ow, m / oh);
        z = floor < 1 ? std::max(floor, z) : 1;
    }
    // Only overflowing content zooms about the pointer; fitted content zooms about the centre.
    if (node->isContentOverflow()) {
        node->zoomAt(z, p);
    } else {
        node->zoomAt(z, orra::Point3(0, 0, 0));
    }
    restrictNodeContentPosition(node);
    tryCenterNode(node);
}

void NodeAnimation::restrictNodeContentPosition(mosa::ViewNode* node) {
    if (!node || !node->isContentOverflow()) return;
    orra::Frame b = node->bounds();
    // Content x is kept within [ex, -ex]. With a frame width of 800 and a bounds width of 2000, ex
    // = 30 − 1400 = −1370, so at x = 1370 the content's left edge sits 30 units inside the frame's
    // right edge.
    float ex = kReachMargin - (b.width + node->width()) * 0.5f;
    float ey = kReachMargin - (b.height + node->height()) * 0.5f;
    orra::SpriteNode* content = node->content();
    if (content->x() < ex) content->x(ex);
    if (content->x() > -ex) content->x(-ex);
    if (content->y() < ey) content->y(ey);
    if (content->y() > -ey) content->y(-ey);
}
