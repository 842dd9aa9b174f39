#pragma once

#include <string_view>

#include "engine/vector3.h"

class NodeManager;

namespace mosa {
class ViewNode;
}
namespace orra {
class Animate;
}

// The animated operations on one view node: presenting it, the end-of-list
// shake, the fit modes, centring, rotating and flipping, zooming at a point
// and keeping a zoomed image within reach. One per viewer window. Each
// operation hands new animations to the node's (or its content's) animator,
// which owns them. Main thread.
class NodeAnimation {
public:
    // What the animations need from the viewer window. Not owned; the window
    // outlives its NodeAnimation and every animation it started (they live on
    // the window's nodes).
    class Window {
    public:
        virtual ~Window() = default;
        // Base duration of slides, fades and node animations, in seconds.
        virtual double animationDuration() const = 0;
        // The window's node manager (not null while animations run).
        virtual NodeManager* nodes() = 0;
        virtual void updateTitle() = 0;
        // The current image's size on screen may have changed: a zoom or a fit
        // ended. By default only the title follows.
        virtual void scaleChanged() { updateTitle(); }
        // Shows the control bar; nothing when the window has none.
        virtual void showControlBar() = 0;
    };

    NodeAnimation() = default;
    explicit NodeAnimation(Window* window) : window_(window) {}

    Window* window() const { return window_; }
    void window(Window* w) { window_ = w; }

    // The window's animation duration; most node animations last 0.8 of it.
    double duration() const;

    // Glides the node to the centre.
    void presentNode(mosa::ViewNode* node);
    // Bumps the node by v and back, then shows the control bar.
    void shakeNode(mosa::ViewNode* node, const orra::Vector3& v);
    // "fillsize", "originsize" or "bestsize"; anything else changes nothing.
    void scaleNodeContent(mosa::ViewNode* node, std::string_view type);
    // Animates a content that fits its frame back to the centre.
    void tryCenterNode(mosa::ViewNode* node);
    // Turns the content about the screen axis "x", "y" or "z" (first letter,
    // any case); other axes do nothing.
    void rotateNode(mosa::ViewNode* node, std::string_view axis, float degree);
    // Adds delta to the zoom at pos (world coordinates); zooming out stops
    // where the image's smaller side measures 20 units (or at 1 for smaller
    // images).
    void zoomNode(mosa::ViewNode* node, float delta, const orra::Point3& pos);
    // Keeps at least 30 units of an overflowing image inside the frame.
    void restrictNodeContentPosition(mosa::ViewNode* node);

private:
    Window* window_ = nullptr;
};

// Animation callbacks; user data is the NodeAnimation::Window.
// animate_callback: after every update step the neighbours follow
// (updateVisibleNodes); at the end the window hears that the scale may have
// changed (scaleChanged), which refreshes the title.
void animate_callback(const orra::Animate& a, void* window);
// rotate_callback: at the end the current image is kept within reach and
// re-centred.
void rotate_callback(const orra::Animate& a, void* window);
