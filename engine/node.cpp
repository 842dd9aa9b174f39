/*
 * Keeps a scene graph of non-owning parent and subnode links and walks it each frame. Subnodes sit
 * in a std::list whose entries may be null: a removal during a render walk nulls the entry instead
 * of erasing it, subnodeCount_ counts only non-null entries, and the list is swept when the walk
 * count returns to zero. renderAtTime updates the animator, then pushes opacity, matrix and
 * stencil on the current renderer, recurses into the subnodes and pops in reverse order.
 */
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

// Takes the first non-null entry each time and clears its parent link before unlinking, so the
// loop ends when subnodeCount_ reaches 0.
Node::~Node() {
    while (subnodeCount_ > 0) {
        auto it = subnodeAt(0);
        Node* n = *it;
        n->parent_ = nullptr;
        unlinkSubnode(n);
    }
    removeFromParent();
    subnodes_.clear();
    // Cancel callbacks of pending animations still see a whole node.
    animator_.reset();
}

// Counts only non-null entries, and an index past the last one returns end(). Example: with
// entries A, null, B, index 1 gives B's iterator.
std::list<Node*>::iterator Node::subnodeAt(int index) {
    auto it = subnodes_.begin();
    for (; it != subnodes_.end(); ++it) {
        if (*it && index-- == 0) break;
    }
    return it;
}

void Node::unlinkSubnode(Node* n) {
    auto it = std::find(subnodes_.begin(), subnodes_.end(), n);
    if (it == subnodes_.end()) return;
    if (walking_ > 0) {
        *it = nullptr;
        needsSweep_ = true;
    } else {
        subnodes_.erase(it);
    }
    // Decremented in both branches, so subnodeCount_ matches the non-null entries even before a
    // sweep.
    --subnodeCount_;
}

void Node::sweepSubnodes() {
    subnodes_.remove(nullptr);
    needsSweep_ = false;
}

void Node::addSubnode(Node* n, bool toFront) {
    // The count is read after n has left its present list, which may be this one.
    if (!n) return;
    if (n->parent_ == this) removeSubnode(n);
    insertSubnodeAtIndex(n, toFront ? subnodeCount_ : 0);
}

void Node::insertSubnodeAtIndex(Node* n, int index) {
    // A node cannot hang under itself or its own subtree.
    for (Node* a = this; a; a = a->parent_) {
        if (a == n) return;
    }
    if (!n) return;
    n->removeFromParent();
    n->parent_ = this;
    // Example: with two subnodes, index 2 or 5 appends and index -1 puts n first. Because
    // std::list iterators survive insertion, a node inserted ahead of a running walk's position is
    // not rendered until the next frame.
    if (index >= subnodeCount_) {
        subnodes_.push_back(n);
    } else if (index <= 0) {
        subnodes_.insert(subnodeAt(0), n);
    } else {
        subnodes_.insert(subnodeAt(index), n);
    }
    ++subnodeCount_;
}

void Node::removeSubnode(Node* n) {
    if (!n || n->parent_ != this) return;
    n->parent_ = nullptr;
    unlinkSubnode(n);
}

void Node::removeFromParent() {
    if (parent_) parent_->removeSubnode(this);
}

void Node::bringSubnodeToFront(Node* n) {
    // Detaching first means addSubnode's count excludes n. A node that belongs to another parent
    // is moved under this node as well.
    if (n && n->parent_ == this) removeSubnode(n);
    addSubnode(n, true);
}

void Node::bringSubnodeToBack(Node* n) {
    if (n && n->parent_ == this) removeSubnode(n);
    addSubnode(n, false);
}

std::vector<Node*> Node::subnodes() const {
    std::vector<Node*> out;
    out.reserve(subnodeCount_);
    for (Node* n : subnodes_) {
        if (n) out.push_back(n);
    }
    return out;
}

bool Node::visible() const {
    // Stops at the first hidden node, checking this node before its ancestors.
    for (const Node* n = this; n; n = n->parent_) {
        if (n->hidden()) return false;
    }
    return true;
}

Matrix4 Node::worldMatrix() const {
    Matrix4 m = matrix();
    // Premultiplies by each ancestor in turn: node N under P under G gives G * P * N.
    for (const Node* p = parent_; p; p = p->parent_) m = p->matrix().mul(m);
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
    // Created on first use, so the const queries below report false instead of creating it.
    if (!animator_) animator_ = Animator::create(this);
    return animator_.get();
}

void Node::runAnimation(Animate* a) { animator()->runAnimation(a); }
void Node::removeAnimation(Animate* a) { animator()->removeAnimation(a); }
void Node::removeAllAnimations() { animator()->removeAllAnimations(); }
void Node::startAnimation() { animator()->startAnimation(); }
void Node::stopAnimation() { animator()->stopAnimation(); }
bool Node::toggleAnimation() { return animator()->toggleAnimation(); }
bool Node::isAnimating() const { return animator_ && animator_->isAnimating(); }
bool Node::hasAnimations() const { return animator_ && animator_->hasAnimations(); }

void Node::animationStarted() {
    if (parent_) parent_->animationStarted();
}

void Node::updateAtTime(double time) {
    if (animator_) animator_->updateAtTime(time);
}

void Node::renderAtTime(double time) {
    updateAtTime(time);

    Context* context = Context::current();
    Renderer* r = context ? context->renderer() : nullptr;
    // Without an engine context the subtree is still updated, but nothing draws.
    float outer = r ? r->opacity() : 0;
    if (outer > 0) r->pushOpacity(opacity());
    float effective = r ? r->opacity() : 0;
    bool clip = clipBounds_;
    if (effective > 0) {
        r->pushMatrix(matrix());
        if (clip) r->pushStencil();
        draw();
        if (clip) r->bindStencil();
    }

    // Callbacks below may add or remove subnodes of this node: removals leave
    // nulls (skipped) and appends land ahead of the iterator, so both are seen.
    ++walking_;
    for (auto it = subnodes_.begin(); it != subnodes_.end(); ++it) {
        if (Node* n = *it) n->renderAtTime(time);
    }
    // Sweeping only when the count returns to zero keeps any walk still in progress pointing at
    // valid entries.
    if (--walking_ == 0 && needsSweep_) sweepSubnodes();

    // The pops mirror the pushes in reverse order: stencil, then matrix, then opacity.
    if (effective > 0) {
        if (clip) r->popStencil();
        r->popMatrix();
    }
    if (outer > 0) r->popOpacity();
}

}  // namespace orra
