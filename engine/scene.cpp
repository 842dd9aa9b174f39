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
    : _context(context), _drawable(drawable), _camera(std::make_unique<Camera>()) {
    int w = drawable->width();
    int h = drawable->height();
    _camera->setup(60, static_cast<float>(w), static_cast<float>(h), static_cast<float>(w * 10),
                   static_cast<float>(-(w / 2)));
}

Scene::~Scene() {
    // GL objects are deleted in the context that made them; whichever other
    // engine context was current before is current again afterwards.
    Context* previous = Context::current();
    Context* own = _context.get();
    own->makeCurrent();
    removeAllNodes();
    _camera.reset();
    _drawable.reset();
    _context.reset();
    if (previous && previous != own) previous->makeCurrent();
}

namespace {

// A layer's root: passes the start of any animation below it to its scene.
class LayerRoot : public Node {
public:
    explicit LayerRoot(const std::function<void()>* started) : _started(started) {}
    void animationStarted() override {
        if (*_started) (*_started)();
    }

private:
    const std::function<void()>* _started;
};

}  // namespace

Node* Scene::rootNode() {
    auto& root = _layers[_layer];
    if (!root) root = std::make_unique<LayerRoot>(&_animationStarted);
    return root.get();
}

void Scene::removeAllNodes() {
    // Take the map first so a root's destruction never sees a half-emptied map.
    auto layers = std::move(_layers);
    _layers.clear();
    layers.clear();
}

void Scene::renderAtTime(double t) {
    _time = t;
    _context->makeCurrent();
    _camera->updateAtTime(t);
    _drawable->begin();
    _drawable->clearColor(_background);
    // Map iterators survive insertion, so a callback may create a layer meanwhile.
    for (auto it = _layers.begin(); it != _layers.end(); ++it) {
        if (!it->second) continue;
        _drawable->clearDepth();
        it->second->renderAtTime(t);
    }
}

}  // namespace orra
