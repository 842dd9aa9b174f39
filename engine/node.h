#pragma once

#include <list>
#include <memory>
#include <vector>

#include "engine/object.h"

namespace orra {

class Animate;
class Animator;

// An Object in a scene graph: a parent, an ordered list of subnodes (the
// drawing order), an animator created on first use and an optional stencil
// clip. Parents do not own their subnodes; whoever creates a node deletes it.
// Destroying a node detaches its subnodes and removes it from its parent.
// Nodes are used on one thread: the one that renders their scene.
class Node : public Object {
public:
    Node();
    // A copy takes only the Object state (matrix, size, opacity); it starts
    // detached, without subnodes, animator or clip.
    Node(const Node& other);
    // Assignment copies only the Object state; the tree, the animator and the
    // clip flag of the target stay as they are.
    Node& operator=(const Node& other);
    ~Node() override;

    // Tree.
    Node* parent() const { return parent_; }
    void addSubnode(Node* n) { addSubnode(n, true); }
    // true: last in the list (drawn in front); false: first (drawn behind).
    void addSubnode(Node* n, bool toFront);
    // Detaches n from its parent first; index <= 0 puts it first, an index at
    // or past the end appends it.
    void insertSubnodeAtIndex(Node* n, int index);
    // Nothing unless n is a subnode of this node. n is not deleted.
    void removeSubnode(Node* n);
    void removeFromParent();
    void bringSubnodeToFront(Node* n);
    void bringSubnodeToBack(Node* n);
    // The subnodes in drawing order, and their count.
    std::vector<Node*> subnodes() const;
    int subnodeCount() const { return subnodeCount_; }

    bool clipBounds() const { return clipBounds_; }
    void clipBounds(bool clip) { clipBounds_ = clip; }
    // False when this node or any ancestor has opacity exactly 0.
    bool visible() const;

    // World coordinates: those of the root of this node's tree.
    Matrix4 worldMatrix() const;
    Point3 convertPointToWorld(const Point3& p) const { return worldMatrix().mul(p); }
    Vector3 convertVectorToWorld(const Vector3& v) const { return worldMatrix().mul(v); }
    Point3 convertPointFromWorld(const Point3& p) const { return worldMatrix().invert().mul(p); }
    Vector3 convertVectorFromWorld(const Vector3& v) const { return worldMatrix().invert().mul(v); }
    Axis convertAxisToWorld(const Axis& a) const;
    Axis convertAxisFromWorld(const Axis& a) const;

    // Animation. Every call but the two queries creates the animator if missing.
    Animator* animator();
    // Takes ownership of a.
    void runAnimation(Animate* a);
    // Removes and deletes a.
    void removeAnimation(Animate* a);
    void removeAllAnimations();
    void startAnimation();
    void stopAnimation();
    // Pauses when running, resumes otherwise; returns whether it was running.
    bool toggleAnimation();
    bool isAnimating() const;
    bool hasAnimations() const;
    // Called when an animation of this node starts or resumes; passes the news
    // up the tree, so the root of a rendered tree can wake its frame loop.
    virtual void animationStarted();

    // Per frame, on the thread whose current engine context renders.
    // draw(): emit geometry in local coordinates; the node's matrix and
    // effective opacity are in effect. Nothing in Node.
    virtual void draw() {}
    // Runs the animator, if any.
    virtual void updateAtTime(double time);
    // Updates, then draws this node and its subtree through the renderer of
    // the current engine context. Subnodes may be added or removed from
    // animation callbacks during the walk.
    virtual void renderAtTime(double time);

private:
    // Removal while the list is being walked leaves a null in place of the
    // entry, so the walk's iterator stays valid; nulls are swept afterwards.
    void unlinkSubnode(Node* n);
    void sweepSubnodes();
    std::list<Node*>::iterator subnodeAt(int index);

    bool clipBounds_ = false;
    Node* parent_ = nullptr;
    std::list<Node*> subnodes_;
    int subnodeCount_ = 0;
    int walking_ = 0;
    bool needsSweep_ = false;
    std::unique_ptr<Animator> animator_;
};

}  // namespace orra
