/*
 * Exercises the scene-graph Node through its public calls: the order and movement of subnodes,
 * refusal of cycles and null, what deleting a node does to its parent, its subnodes and its
 * animations, visibility through ancestors, and conversion along a scaled and rotated chain. It
 * also checks what copying carries over. Most tests build small trees of stack nodes and read the
 * order back through names(). The Probe subclass logs each updateAtTime call and can edit the tree
 * from inside a render walk. That lets a test check that renderAtTime copes with removal,
 * appending and deletion in the middle of the walk.
 */
#include "engine/node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/animate.h"

namespace orra {
namespace {

// Spells the parent's subnode order as letters. Each subnode found at all[i] adds letters[i], and
// a subnode not in all adds nothing. For subnodes q, x, p with all {&p, &q, &rr, &x} and letters
// "PQRX", the result is "QXP". letters needs at least all.size() characters.
std::string names(const Node& parent, const std::vector<const Node*>& all, const char* letters) {
    std::string out;
    for (Node* n : parent.subnodes()) {
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == n) out += letters[i];
        }
    }
    return out;
}

TEST(Node, InsertSubnodeAtIndex) {
    struct Row {
        int index;
        const char* expected;
    };
    // Out-of-range indices clamp: 7, past the three existing nodes, appends X, and -4 puts X
    // first, the same as 0.
    const Row rows[] = {{1, "PXQR"}, {2, "PQXR"}, {3, "PQRX"},
                        {7, "PQRX"}, {0, "XPQR"}, {-4, "XPQR"}};
    for (const Row& r : rows) {
        // Each row gets fresh nodes, so an earlier insert cannot leak into the next row.
        Node parent, p, q, rr, x;
        parent.addSubnode(&p);
        parent.addSubnode(&q);
        parent.addSubnode(&rr);
        parent.insertSubnodeAtIndex(&x, r.index);
        EXPECT_EQ(names(parent, {&p, &q, &rr, &x}, "PQRX"), r.expected) << "index " << r.index;
        EXPECT_EQ(x.parent(), &parent);
        EXPECT_EQ(parent.subnodeCount(), 4);
    }
}

TEST(Node, ReAddingMovesWithoutDuplicating) {
    Node parent, a, b, c;
    parent.addSubnode(&a);
    parent.addSubnode(&b);
    parent.addSubnode(&c);
    std::vector<const Node*> all{&a, &b, &c};
    // Adding a node that is already a subnode moves it to the end, so abc becomes bca, and the
    // count stays 3.
    parent.addSubnode(&a);
    EXPECT_EQ(names(parent, all, "abc"), "bca");
    // With false the node goes to the start instead, so bca becomes cba.
    parent.addSubnode(&c, false);
    EXPECT_EQ(names(parent, all, "abc"), "cba");
    // Front is the end of the list, so cba becomes bac. Back is the start, so bringing a to the
    // back then gives abc.
    parent.bringSubnodeToFront(&c);
    EXPECT_EQ(names(parent, all, "abc"), "bac");
    parent.bringSubnodeToBack(&a);
    EXPECT_EQ(names(parent, all, "abc"), "abc");
    // Re-inserting in place keeps the list intact.
    parent.insertSubnodeAtIndex(&b, 1);
    EXPECT_EQ(names(parent, all, "abc"), "abc");
    EXPECT_EQ(parent.subnodeCount(), 3);
}

TEST(Node, MovingBetweenParentsKeepsTheNodesState) {
    Node first, second, n;
    n.position(1, 2, 3);
    n.opacity(0.5f);
    first.addSubnode(&n);
    // Called on a node held by another parent, this takes the node over and detaches it from
    // first. Its position and opacity survive the move.
    second.bringSubnodeToFront(&n);
    EXPECT_EQ(n.parent(), &second);
    EXPECT_EQ(first.subnodeCount(), 0);
    EXPECT_EQ(second.subnodeCount(), 1);
    EXPECT_EQ(n.position(), Vector3(1, 2, 3));
    EXPECT_EQ(n.opacity(), 0.5f);

    // Removing through a parent that does not hold the node changes nothing.
    first.removeSubnode(&n);
    EXPECT_EQ(n.parent(), &second);
    n.removeFromParent();
    EXPECT_EQ(n.parent(), nullptr);
    EXPECT_EQ(second.subnodeCount(), 0);
}

TEST(Node, CyclesAreRefused) {
    Node a, b, c;
    a.addSubnode(&b);
    b.addSubnode(&c);
    // Refused because a is c's ancestor through b. Adding a to itself is refused in the same way,
    // so a, b, c stay one chain.
    c.addSubnode(&a);
    a.addSubnode(&a);
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_EQ(c.subnodeCount(), 0);
    EXPECT_EQ(a.subnodeCount(), 1);
    a.addSubnode(nullptr);
    EXPECT_EQ(a.subnodeCount(), 1);
}

TEST(Node, DestroyingDetachesBothWays) {
    Node grandparent;
    Node child, grandchild;
    auto* parent = new Node();
    grandparent.addSubnode(parent);
    parent->addSubnode(&child);
    child.addSubnode(&grandchild);
    // Only the middle node goes: it leaves grandparent's list and orphans child, and child keeps
    // its own subtree.
    delete parent;
    EXPECT_EQ(grandparent.subnodeCount(), 0);
    EXPECT_EQ(child.parent(), nullptr);
    EXPECT_EQ(grandchild.parent(), &child);
    EXPECT_EQ(child.subnodeCount(), 1);
}

// Animate callback that appends each state it is given to the vector passed as data.
void recordState(const Animate& a, void* data) {
    static_cast<std::vector<int>*>(data)->push_back(a.state());
}

TEST(Node, DestroyingCancelsItsAnimations) {
    std::vector<int> states;
    Node parent, sub;
    auto* node = new Node();
    parent.addSubnode(node);
    node->addSubnode(&sub);
    // The move is five units long, so after renders at 0 and 1 it is still running when the node
    // is deleted. The last state the callback sees must therefore be the cancel.
    Animate* move = Animate::move(10, 0, 0, 5);
    move->callback(recordState, &states);
    node->runAnimation(move);
    node->renderAtTime(0);
    node->renderAtTime(1);
    ASSERT_TRUE(node->hasAnimations());
    delete node;
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), AnimateStateCancel);
    EXPECT_EQ(parent.subnodeCount(), 0);
    EXPECT_EQ(sub.parent(), nullptr);
}

TEST(Node, Visibility) {
    Node grandparent, parent, n;
    grandparent.addSubnode(&parent);
    parent.addSubnode(&n);
    // A tiny opacity still counts as visible. Hiding any ancestor makes the node invisible, and
    // showing that ancestor again restores it.
    n.opacity(0.001f);
    EXPECT_TRUE(n.visible());
    n.opacity(1);
    grandparent.hide();
    EXPECT_FALSE(n.visible());
    grandparent.show();
    EXPECT_TRUE(n.visible());
}

TEST(Node, WorldConversions) {
    Node root, child, grandchild;
    root.position(100, 0, 0);
    root.scale(2);
    child.position(10, 0, 0);
    grandchild.position(1, 0, 0);
    root.addSubnode(&child);
    child.addSubnode(&grandchild);
    Point3 p = grandchild.convertPointToWorld(Point3(0, 0, 0));
    // The root's scale of 2 applies to every offset below it: 100 + 2 × (10 + 1) = 122.
    EXPECT_NEAR(p.x, 122, 1e-4);
    EXPECT_NEAR(p.y, 0, 1e-4);

    // Rotations on two levels make the round trip depend on both matrices being inverted.
    child.rotateY(40);
    grandchild.rotate(25, Vector3(1, 1, 0));
    Point3 q(3, -7, 11);
    Point3 back = grandchild.convertPointFromWorld(grandchild.convertPointToWorld(q));
    EXPECT_NEAR(back.x, q.x, 1e-3);
    EXPECT_NEAR(back.y, q.y, 1e-3);
    EXPECT_NEAR(back.z, q.z, 1e-3);
    // Vectors ignore the translations along the chain.
    Vector3 v = grandchild.convertVectorToWorld(Vector3(0, 0, 0));
    EXPECT_EQ(v, Vector3());
    // An axis converts its origin as a point and its direction as a vector.
    Axis a = child.convertAxisToParent(Axis(Point3(1, 0, 0), Vector3(0, 2, 0)));
    // The origin (1, 0, 0) turned 40 degrees about Y keeps cos 40 on x, and the child's offset of
    // 10 is added to that. A turn about Y leaves the Y direction unchanged.
    EXPECT_NEAR(a.origin.x, 10 + std::cos(40 * 3.14159265 / 180), 1e-4);
    EXPECT_NEAR(a.direction.y, 2, 1e-4);
}

TEST(Node, CopyTakesOnlyTheObjectState) {
    Node parent, original, sub;
    parent.addSubnode(&original);
    original.addSubnode(&sub);
    original.clipBounds(true);
    original.position(4, 5, 6);
    original.opacity(0.3f);
    original.animator();

    // A copy takes position and opacity but no parent, no subnodes, no clipping and no running
    // animator.
    Node copy(original);
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(copy.subnodeCount(), 0);
    EXPECT_FALSE(copy.clipBounds());
    EXPECT_FALSE(copy.isAnimating());
    EXPECT_EQ(copy.position(), Vector3(4, 5, 6));

    Node target;
    Node targetSub;
    target.addSubnode(&targetSub);
    // Assignment takes the opacity but keeps the target's own subnode and its lack of a parent,
    // and it does not take clipBounds.
    target = original;
    EXPECT_EQ(target.opacity(), 0.3f);
    EXPECT_EQ(target.subnodeCount(), 1);
    EXPECT_EQ(target.parent(), nullptr);
    EXPECT_FALSE(target.clipBounds());
}

TEST(Node, AnimatorIsCreatedOnFirstUse) {
    Node n;
    EXPECT_FALSE(n.isAnimating());
    EXPECT_FALSE(n.hasAnimations());
    // Calling animator() creates the animator already running. toggleAnimation then pauses it, and
    // startAnimation resumes it.
    n.animator();
    EXPECT_TRUE(n.isAnimating());
    EXPECT_TRUE(n.toggleAnimation());
    EXPECT_FALSE(n.isAnimating());
    n.startAnimation();
    EXPECT_TRUE(n.isAnimating());
}

// Records its updates; optionally edits the tree on its first update.
class Probe : public Node {
public:
    // Logs into a vector owned by the test, which must outlive the probe.
    explicit Probe(std::vector<std::string>* log, std::string name)
        : log_(log), name_(std::move(name)) {}
    std::function<void()> onUpdate;
    // Logs after the base update. onUpdate is moved out and cleared before it runs, so it fires
    // only once even if the callback leads to another update.
    void updateAtTime(double t) override {
        Node::updateAtTime(t);
        log_->push_back(name_);
        if (onUpdate) {
            auto f = std::move(onUpdate);
            onUpdate = nullptr;
            f();
        }
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

TEST(Node, WalkSurvivesEditsFromCallbacks) {
    std::vector<std::string> log;
    Probe root(&log, "root"), a(&log, "a"), b(&log, "b"), c(&log, "c"), d(&log, "d");
    root.addSubnode(&a);
    root.addSubnode(&b);
    root.addSubnode(&c);
    // a removes b (not yet walked) and itself, and appends d.
    a.onUpdate = [&] {
        root.removeSubnode(&b);
        a.removeFromParent();
        root.addSubnode(&d);
    };
    // b is removed before its turn and is never updated. a is updated once before it leaves, and
    // d, appended mid-walk, is reached in the same walk.
    root.renderAtTime(0);
    EXPECT_EQ(log, (std::vector<std::string>{"root", "a", "c", "d"}));
    EXPECT_EQ(root.subnodeCount(), 2);
    EXPECT_EQ(root.subnodes(), (std::vector<Node*>{&c, &d}));
    // A node deleted during the walk is not touched afterwards.
    auto* doomed = new Probe(&log, "doomed");
    // The subnodes become c, doomed, d. c deletes doomed during the walk, so the log must skip
    // doomed and still reach d.
    root.insertSubnodeAtIndex(doomed, 1);
    c.onUpdate = [&] { delete doomed; };
    log.clear();
    root.renderAtTime(1);
    EXPECT_EQ(log, (std::vector<std::string>{"root", "c", "d"}));
}

TEST(Node, HiddenSubtreesStillAnimate) {
    Node hidden, sub;
    hidden.hide();
    hidden.addSubnode(&sub);
    Animate* move = Animate::move(10, 0, 0, 1);
    sub.runAnimation(move);
    // Hidden subtrees are still updated. Renders at 0, 0.5 and 2 start the one-unit move, leave it
    // partway, then finish it at x = 10 and drop it.
    hidden.renderAtTime(0);
    hidden.renderAtTime(0.5);
    float halfway = sub.x();
    hidden.renderAtTime(2);
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 10);
    EXPECT_NEAR(sub.x(), 10, 1e-4);
    EXPECT_FALSE(sub.hasAnimations());
}

}  // namespace
}  // namespace orra
