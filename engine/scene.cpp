/*
 * Creates and destroys scenes that own an engine context, a drawable, a camera and a map of layer
 * roots keyed by layer number, and renders them. Each method that draws or views makes the scene's
 * context current first. A frame is cleared once to the background, then each layer is drawn in
 * ascending key order after a depth clear; the clipped variant runs the same pass inside the
 * renderer's scissor.
 */
#include "engine/scene.h"

#include <algorithm>
#include <cmath>

#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/renderer.h"

namespace orra {

Scene* Scene::create() {
    Context* context = Context::createShared();
    // No drawable is made when there is no context.
    if (!context) return nullptr;
    return createWith(context, Drawable::createShared());
}

Scene* Scene::createWith(Context* context, Drawable* drawable) {
    // Whichever argument is non-null is deleted, so ownership passes to this call even when it
    // fails.
    if (!context || !drawable) {
        delete context;
        delete drawable;
        return nullptr;
    }
    return new Scene(context, drawable);
}

Scene::Scene(Context* context, Drawable* drawable)
    : context_(context), drawable_(drawable), camera_(std::make_unique<Camera>()) {
    int w = drawable->width();
    int h = drawable->height();
    // For an 800-pixel-wide drawable this passes 800, the height, 8000 and -400.
    camera_->setup(60, static_cast<float>(w), static_cast<float>(h), static_cast<float>(w * 10),
                   static_cast<float>(-(w / 2)));
}

void Scene::moveTo(Context* context, Drawable* drawable) {
    if (!context || !drawable) {
        delete context;
        delete drawable;
        return;
    }
    context->makeCurrent();
    // The thread's current engine context is the new one before the old dies.
    drawable_.reset(drawable);
    context_.reset(context);
}

Scene::~Scene() {
    // GL objects are deleted in the context that made them; whichever other
    // engine context was current before is current again afterwards.
    Context* previous = Context::current();
    Context* own = context_.get();
    own->makeCurrent();
    removeAllNodes();
    camera_.reset();
    drawable_.reset();
    context_.reset();
    if (previous && previous != own) previous->makeCurrent();
}

namespace {

// A layer's root: passes the start of any animation below it to its scene.
class LayerRoot : public Node {
public:
    explicit LayerRoot(const std::function<void()>* started) : started_(started) {}
    void animationStarted() override {
        // The callback is read through a pointer to the scene's member, so one set later by
        // onAnimationStarted reaches roots made earlier; an empty callback is skipped.
        if (*started_) (*started_)();
    }

private:
    const std::function<void()>* started_;
};

}  // namespace

Node* Scene::rootNode() {
    auto& root = layers_[layer_];
    // operator[] inserts an empty entry for a new layer number, which is filled here at once.
    if (!root) root = std::make_unique<LayerRoot>(&animationStarted_);
    return root.get();
}

void Scene::removeAllNodes() {
    // Take the map first so a root's destruction never sees a half-emptied map.
    auto layers = std::move(layers_);
    // A moved-from map is left in a valid but unspecified state; clear() makes it empty.
    layers_.clear();
    layers.clear();
}

void Scene::view3D() {
    context_->makeCurrent();
    camera_->view3D();
}

void Scene::view2D() {
    context_->makeCurrent();
    camera_->view2D();
}

void Scene::renderAtTime(double t) {
    // Stored first so that render() repeats this time.
    time_ = t;
    context_->makeCurrent();
    camera_->updateAtTime(t);
    Renderer* r = context_->renderer();
    r->beginFrame(drawable_.get());
    r->clear(background_);
    // Map iterators survive insertion, so a callback may create a layer meanwhile.
    for (auto it = layers_.begin(); it != layers_.end(); ++it) {
        if (!it->second) continue;
        // Clearing depth before each layer lets a higher layer cover a lower one whatever its z.
        r->clearDepth();
        it->second->renderAtTime(t);
    }
    r->endFrame();
}

void Scene::renderAtTime(double t, const Frame& clip) {
    context_->makeCurrent();
    // The corners are rounded outwards: a clip from x 10.5 to 3.2 gives x0 = 3 and x1 = 11, a
    // width of 8.
    const int x0 = int(std::floor(std::min(clip.x0(), clip.x1())));
    const int y0 = int(std::floor(std::min(clip.y0(), clip.y1())));
    const int x1 = int(std::ceil(std::max(clip.x0(), clip.x1())));
    const int y1 = int(std::ceil(std::max(clip.y0(), clip.y1())));
    // Clears and drawing alike stay inside the scissor box.
    Renderer* r = context_->renderer();
    // Widths and heights are at least 0, so the scissor is never given a negative size.
    r->scissor(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
    renderAtTime(t);
    r->endScissor();
}

Frame Scene::pixelBounds(const Node* n, const Frame& local, float width, float height) const {
    if (!n) return Frame();
    const Matrix4 m = camera_->matrix3D().mul(n->worldMatrix());
    float left = 0, right = 0, bottom = 0, top = 0;
    const float xs[2] = {local.x0(), local.x1()};
    const float ys[2] = {local.y0(), local.y1()};
    // The low bit of i picks the x and the high bit picks the y, giving the four corners (x0,y0),
    // (x1,y0), (x0,y1) and (x1,y1).
    for (int i = 0; i < 4; ++i) {
        float px, py;
        if (!m.project(xs[i & 1], ys[i >> 1], width, height, &px, &py)) return Frame();
        // The first corner seeds all four extremes.
        left = i == 0 ? px : std::min(left, px);
        right = i == 0 ? px : std::max(right, px);
        bottom = i == 0 ? py : std::min(bottom, py);
        top = i == 0 ? py : std::max(top, py);
    }
    return Frame(left, bottom, right - left, top - bottom);
}

namespace {

// A depth-first search that stops at the first node with an animation.
bool treeHasAnimations(const Node* n) {
    if (!n) return false;
    if (n->hasAnimations()) return true;
    for (const Node* s : n->subnodes())
        if (treeHasAnimations(s)) return true;
    return false;
}

}  // namespace

std::vector<Node*> Scene::layerRoots() const {
    std::vector<Node*> roots;
    for (const auto& layer : layers_)
        if (layer.second) roots.push_back(layer.second.get());
    return roots;
}

bool Scene::hasAnimations() const {
    if (camera_->hasAnimations()) return true;
    for (const auto& layer : layers_)
        if (treeHasAnimations(layer.second.get())) return true;
    return false;
}

}  // namespace orra
