#include "engine/node.h"

#include <algorithm>

#include "engine/animator.h"
#include "engine/gl/context.h"
#include "engine/renderer.h"

namespace orra {

Node::Node() = default;

Node::Node(const Node& other) : Object(other) {}

Node& Node::operator=(const Node& other) {
    Object::operator=(other);
    return *this;
}

Node::~Node() {
    while (_subnodeCount > 0) {
        auto it = subnodeAt(0);
        Node* n = *it;
        n->_parent = nullptr;
        unlinkSubnode(n);
    }
    removeFromParent();
    _subnodes.clear();
    // Cancel callbacks of pending animations still see a whole node.
    _animator.reset();
}

std::list<Node*>::iterator Node::subnodeAt(int index) {
    auto it = _subnodes.begin();
    for (; it != _subnodes.end(); ++it) {
        if (*it && index-- == 0) break;
    }
    return it;
}

void Node::unlinkSubnode(Node* n) {
    auto it = std::find(_subnodes.begin(), _subnodes.end(), n);
    if (it == _subnodes.end()) return;
    if (_walking > 0) {
        *it = nullptr;
        _needsSweep = true;
    } else {
        _subnodes.erase(it);
    }
    --_subnodeCount;
}

void Node::sweepSubnodes() {
    _subnodes.remove(nullptr);
    _needsSweep = false;
}

void Node::addSubnode(Node* n, bool toFront) {
    // The count is read after n has left its present list, which may be this one.
    if (!n) return;
    if (n->_parent == this) removeSubnode(n);
    insertSubnodeAtIndex(n, toFront ? _subnodeCount : 0);
}

void Node::insertSubnodeAtIndex(Node* n, int index) {
    // A node cannot hang under itself or its own subtree.
    for (Node* a = this; a; a = a->_parent) {
        if (a == n) return;
    }
    if (!n) return;
    n->removeFromParent();
    n->_parent = this;
    if (index >= _subnodeCount) {
        _subnodes.push_back(n);
    } else if (index <= 0) {
        _subnodes.insert(subnodeAt(0), n);
    } else {
        _subnodes.insert(subnodeAt(index), n);
    }
    ++_subnodeCount;
}

void Node::removeSubnode(Node* n) {
    if (!n || n->_parent != this) return;
    n->_parent = nullptr;
    unlinkSubnode(n);
}

void Node::removeFromParent() {
    if (_parent) _parent->removeSubnode(this);
}

void Node::bringSubnodeToFront(Node* n) {
    if (n && n->_parent == this) removeSubnode(n);
    addSubnode(n, true);
}

void Node::bringSubnodeToBack(Node* n) {
    if (n && n->_parent == this) removeSubnode(n);
    addSubnode(n, false);
}

std::vector<Node*> Node::subnodes() const {
    std::vector<Node*> out;
    out.reserve(_subnodeCount);
    for (Node* n : _subnodes) {
        if (n) out.push_back(n);
    }
    return out;
}

bool Node::visible() const {
    for (const Node* n = this; n; n = n->_parent) {
        if (n->hidden()) return false;
    }
    return true;
}

Matrix4 Node::worldMatrix() const {
    Matrix4 m = matrix();
    for (const Node* p = _parent; p; p = p->_parent) m = p->matrix().mul(m);
    return m;
}

Axis Node::convertAxisToWorld(const Axis& a) const {
    Matrix4 w = worldMatrix();
    return Axis(w.mul(a.origin), w.mul(a.direction));
}

Axis Node::convertAxisFromWorld(const Axis& a) const {
    Matrix4 inverse = worldMatrix().invert();
    return Axis(inverse.mul(a.origin), inverse.mul(a.direction));
}

Animator* Node::animator() {
    if (!_animator) _animator = Animator::create(this);
    return _animator.get();
}

void Node::runAnimation(Animate* a) { animator()->runAnimation(a); }
void Node::removeAnimation(Animate* a) { animator()->removeAnimation(a); }
void Node::removeAllAnimations() { animator()->removeAllAnimations(); }
void Node::startAnimation() { animator()->startAnimation(); }
void Node::stopAnimation() { animator()->stopAnimation(); }
bool Node::toggleAnimation() { return animator()->toggleAnimation(); }
bool Node::isAnimating() const { return _animator && _animator->isAnimating(); }
bool Node::hasAnimations() const { return _animator && _animator->hasAnimations(); }

void Node::animationStarted() {
    if (_parent) _parent->animationStarted();
}

void Node::updateAtTime(double time) {
    if (_animator) _animator->updateAtTime(time);
}

void Node::renderAtTime(double time) {
    updateAtTime(time);

    Context* context = Context::current();
    Renderer* r = context ? context->renderer() : nullptr;
    // Without an engine context the subtree is still updated, but nothing draws.
    float outer = r ? r->opacity() : 0;
    if (outer > 0) r->pushOpacity(opacity());
    float effective = r ? r->opacity() : 0;
    bool clip = _clipBounds;
    if (effective > 0) {
        r->pushMatrix(matrix());
        if (clip) r->pushStencil();
        draw();
        if (clip) r->bindStencil();
    }

    // Callbacks below may add or remove subnodes of this node: removals leave
    // nulls (skipped) and appends land ahead of the iterator, so both are seen.
    ++_walking;
    for (auto it = _subnodes.begin(); it != _subnodes.end(); ++it) {
        if (Node* n = *it) n->renderAtTime(time);
    }
    if (--_walking == 0 && _needsSweep) sweepSubnodes();

    if (effective > 0) {
        if (clip) r->popStencil();
        r->popMatrix();
    }
    if (outer > 0) r->popOpacity();
}

}  // namespace orra
