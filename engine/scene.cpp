#include "engine/scene.h"

#include "engine/gl/context.h"
#include "engine/gl/drawable.h"

namespace orra {

Scene* Scene::create() {
    Context* context = Context::createShared();
    if (!context) return nullptr;
    return createWith(context, Drawable::createShared());
}

Scene* Scene::createWith(Context* context, Drawable* drawable) {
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
    camera_->setup(60, static_cast<float>(w), static_cast<float>(h), static_cast<float>(w * 10),
                   static_cast<float>(-(w / 2)));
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
        if (*started_) (*started_)();
    }

private:
    const std::function<void()>* started_;
};

}  // namespace

Node* Scene::rootNode() {
    auto& root = layers_[layer_];
    if (!root) root = std::make_unique<LayerRoot>(&animationStarted_);
    return root.get();
}

void Scene::removeAllNodes() {
    // Take the map first so a root's destruction never sees a half-emptied map.
    auto layers = std::move(layers_);
    layers_.clear();
    layers.clear();
}

void Scene::renderAtTime(double t) {
    time_ = t;
    context_->makeCurrent();
    camera_->updateAtTime(t);
    drawable_->begin();
    drawable_->clearColor(background_);
    // Map iterators survive insertion, so a callback may create a layer meanwhile.
    for (auto it = layers_.begin(); it != layers_.end(); ++it) {
        if (!it->second) continue;
        drawable_->clearDepth();
        it->second->renderAtTime(t);
    }
}

}  // namespace orra
