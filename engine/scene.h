#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/camera.h"
#include "engine/color.h"
#include "engine/frame.h"
#include "engine/node.h"

namespace orra {

class Context;
class Drawable;

// One rendered world: the engine context it renders with, the drawable it
// renders into, a camera, a background colour and numbered layers, each a
// root Node, drawn in ascending order with the depth buffer cleared between
// them (a higher layer always covers a lower one). Owns its context,
// drawable, camera and layer roots; not the nodes added under the roots.
// Used by one thread at a time.
class Scene {
public:
    // Renders with the GL context current on this thread into its own
    // framebuffer; the drawable is 0 x 0, so call camera()->setup() with the
    // viewport size. Null when no GL context is current.
    static Scene* create();
    // Takes ownership of both; the camera is set up for the drawable's size.
    // An offscreen drawable is made in the context: create the context first.
    // Null (both deleted) when either is null.
    static Scene* createWith(Context* context, Drawable* drawable);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Context* context() const { return context_.get(); }
    // Moves the scene onto another engine context and drawable (a host that
    // changes its surface), keeping its nodes, layers and camera; the old
    // context and drawable are deleted with the new context current. Textures
    // the raster painter holds are taken over by GL as they are next drawn;
    // the other way, GL textures cannot be drawn by the raster painter.
    // Nothing happens when either is null (both are deleted).
    void moveTo(Context* context, Drawable* drawable);
    Drawable* drawable() const { return drawable_.get(); }
    Camera* camera() const { return camera_.get(); }

    const Color& backgroundColor() const { return background_; }
    void backgroundColor(const Color& c) { background_ = c; }
    double time() const { return time_; }
    void time(double t) { time_ = t; }

    // Selects the layer that rootNode(), addNode() and removeNode() address.
    void layer(int n) { layer_ = n; }
    int layer() const { return layer_; }
    // The current layer's root, created on demand; owned by the scene.
    Node* rootNode();
    void addNode(Node* n) { rootNode()->addSubnode(n); }
    void removeNode(Node* n) { rootNode()->removeSubnode(n); }
    // Deletes every layer root; the nodes under them are detached, not deleted.
    void removeAllNodes();

    // Called whenever an animation starts or resumes on a node under one of
    // the layer roots: a host whose frame loop sleeps wakes it here.
    void onAnimationStarted(std::function<void()> callback) {
        animationStarted_ = std::move(callback);
    }

    // Make the scene's context current and load the camera's projection.
    void view3D();
    void view2D();

    // Makes the context current, updates the camera, clears to the background
    // and renders every layer at time t. Load the projection first.
    void renderAtTime(double t);
    void render() { renderAtTime(time_); }
    // The same, drawing only inside clip, a rectangle of the drawable's pixels
    // with its origin at the bottom left (rounded outwards to whole pixels):
    // the pixels outside keep what they held. An empty clip draws nothing.
    void renderAtTime(double t, const Frame& clip);

    // The pixels that the rectangle local (in n's coordinates, on its plane
    // z = 0) covers when drawn through the 3-D view onto a viewport of
    // width x height pixels: origin at the bottom left, not rounded, not
    // limited to the viewport. Empty when part of it lies behind the eye.
    Frame pixelBounds(const Node* n, const Frame& local, float width, float height) const;
    // Whether the camera or any node under a layer root has an animation.
    bool hasAnimations() const;
    // The layer roots made so far, in drawing order.
    std::vector<Node*> layerRoots() const;

private:
    Scene(Context* context, Drawable* drawable);

    double time_ = 0;
    std::unique_ptr<Context> context_;
    std::unique_ptr<Drawable> drawable_;
    std::unique_ptr<Camera> camera_;
    Color background_;
    int layer_ = 0;
    std::map<int, std::unique_ptr<Node>> layers_;
    std::function<void()> animationStarted_;
};

}  // namespace orra
