/*
 * Tests NodeAnimation on lone ViewNodes against a TestWindow that reports a 0.4 s duration and
 * counts title updates and control-bar requests, so no display is needed. Each test frames a node,
 * makes one NodeAnimation call, then reads the node at once or drives its animations with
 * updateAtTime. The first updateAtTime call at time 0 starts the clock, and later calls step it to
 * the times the checks name.
 */
#include "viewer/node/node_animation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/animate.h"
#include "engine/impl/sprite_node.h"
#include "stage/view_node.h"

namespace {

using mosa::ViewNode;

// Stands in for the viewer window, which needs a display; counts what the
// animations ask of it.
class TestWindow : public NodeAnimation::Window {
public:
    double animationDuration() const override { return 0.4; }
    // No NodeManager is given, so every animation here acts on the node it is handed alone.
    NodeManager* nodes() override { return nullptr; }
    void updateTitle() override { ++titles; }
    void showControlBar() override { ++controlBars; }
    int titles = 0;
    int controlBars = 0;
};

// A 1000 x 500 frame showing an iw x ih image at zoom 1.
void frameNode(ViewNode& node, float iw, float ih) {
    node.size(1000, 500, 0);
    node.content()->size(iw, ih, 0);
}

// Runs the content's animations to their end.
void finishContent(ViewNode& node) {
    // The call at 0 starts the clock; 10 is far past any duration used here (0.4 s, or 0.283 s for
    // a quarter turn), so every animation ends.
    node.content()->updateAtTime(0);
    node.content()->updateAtTime(10);
}

class NodeAnimationTest : public ::testing::Test {
protected:
    TestWindow window;
    // Declared after window, so the pointer it takes is to an already built member.
    NodeAnimation animation{&window};
    ViewNode node;
};

TEST_F(NodeAnimationTest, DurationComesFromTheWindow) {
    EXPECT_DOUBLE_EQ(animation.duration(), 0.4);
    // Without a window the duration falls back to zero.
    EXPECT_EQ(NodeAnimation().duration(), 0);
}

TEST_F(NodeAnimationTest, ZoomLimits) {
    struct Case {
        float iw, ih, start, delta, expected;
        const char* name;
    } cases[] = {
        {1000, 500, 0.05f, -0.07f, 0.04f, "stops where the smaller side is 20"},
        {10, 10, 1, -0.5f, 1, "a tiny image cannot shrink"},
        {40, 30, 1, 0.07f, 1.07f, "zooming in has no limit here"},
        {10, 400, 1, 0.07f, 1, "snaps back: width within one unit"},
        {1000, 500, 1, -0.5f, 0.5f, "above the floor"},
    };
    // Each case gets a fresh node so no zoom carries over. For the first case, 500 x 0.04 = 20, so
    // 0.05 - 0.07 stops at 0.04 instead of going negative.
    for (const Case& c : cases) {
        ViewNode n;
        frameNode(n, c.iw, c.ih);
        n.zoom(c.start);
        animation.zoomNode(&n, c.delta, orra::Point3(0, 0, 0));
        EXPECT_NEAR(n.zoom(), c.expected, 1e-5) << c.name;
    }
}

TEST_F(NodeAnimationTest, ZoomAboutThePointerOnlyWhenOverflowing) {
    frameNode(node, 1000, 500);
    orra::Point3 pointer(300, 100, 0);
    // Fits the frame: zooms about the centre, so the content stays centred.
    animation.zoomNode(&node, 0.5f, pointer);
    EXPECT_TRUE(node.isContentCentered());

    // Now overflowing: the image point under the pointer stays there.
    orra::Point3 under = node.content()->convertPointFromParent(pointer);
    // At zoom 1.5 the image is 1500 x 750, wider than the 1000 x 500 frame, so this step takes the
    // pointer path.
    animation.zoomNode(&node, 0.5f, pointer);
    // Deltas add to the zoom: 1 + 0.5 + 0.5 = 2.
    EXPECT_FLOAT_EQ(node.zoom(), 2);
    orra::Point3 after = node.content()->convertPointToParent(under);
    EXPECT_NEAR(after.x, pointer.x, 1e-2);
    EXPECT_NEAR(after.y, pointer.y, 1e-2);
}

TEST_F(NodeAnimationTest, ZoomWithoutAnImageDoesNotBreakTheNode) {
    node.size(1000, 500, 0);
    animation.zoomNode(&node, -0.5f, orra::Point3(0, 0, 0));
    // No image size was set; the content scale must stay at 1 rather than be driven to nothing.
    EXPECT_FLOAT_EQ(node.content()->scale().x, 1);
}

TEST_F(NodeAnimationTest, RestrictKeepsThirtyUnitsInReach) {
    frameNode(node, 1000, 500);
    node.zoom(3);  // 3000 x 1500 in a 1000 x 500 frame
    node.content()->position(5000, -5000, 0);
    animation.restrictNodeContentPosition(&node);
    // The image's left edge may come to 30 units before the frame's right edge.
    EXPECT_FLOAT_EQ(node.content()->x(), 2000 - 30);
    // The vertical limit follows the same rule: half heights 750 and 250 give 750 + 250 - 30 =
    // 970, so -5000 clamps to -970.
    EXPECT_FLOAT_EQ(node.content()->y(), -(1000 - 30));
    // Checks the limit through the left edge: the centre at 1970 less the half width 1500 is 470,
    // the frame's half width 500 less 30.
    EXPECT_NEAR(node.content()->x() - 1500, 500 - 30, 1e-3);

    // An image that fits is left alone.
    ViewNode small;
    frameNode(small, 100, 100);
    small.content()->position(5000, 0, 0);
    animation.restrictNodeContentPosition(&small);
    // 100 x 100 fits inside 1000 x 500, so even a far-off position is kept.
    EXPECT_FLOAT_EQ(small.content()->x(), 5000);
}

TEST_F(NodeAnimationTest, TryCenter) {
    frameNode(node, 400, 300);
    node.content()->x(5);
    animation.tryCenterNode(&node);
    finishContent(node);
    EXPECT_TRUE(node.isContentCentered());

    ViewNode big;
    frameNode(big, 4000, 3000);
    big.content()->x(5);
    animation.tryCenterNode(&big);
    // An overflowing image is not re-centred, and no animation is even queued.
    EXPECT_FALSE(big.content()->hasAnimations());
}

TEST_F(NodeAnimationTest, ScaleContentAnimatesToTheFit) {
    frameNode(node, 400, 250);
    node.zoom(0.5f);
    node.content()->position(30, 20, 0);
    animation.scaleNodeContent(&node, "bestsize");
    // Nothing jumps: the content animates from where it was.
    EXPECT_FLOAT_EQ(node.zoom(), 0.5f);
    EXPECT_FLOAT_EQ(node.content()->x(), 30);
    node.content()->updateAtTime(0);
    node.content()->updateAtTime(0.16);
    // Midway through the animation the zoom lies strictly between its start and its target.
    EXPECT_GT(node.zoom(), 0.5f);
    EXPECT_LT(node.zoom(), 1);
    node.content()->updateAtTime(0.33);  // 0.8 of 0.4 s
    EXPECT_FLOAT_EQ(node.zoom(), 1);
    EXPECT_TRUE(node.isContentCentered());
    // The title is updated once, when the fit ends.
    EXPECT_EQ(window.titles, 1);

    // For 400 x 250 in 1000 x 500, fillsize reaches 2, the smaller of the ratios 2.5 and 2, while
    // bestsize stopped at 1.
    animation.scaleNodeContent(&node, "fillsize");
    finishContent(node);
    EXPECT_FLOAT_EQ(node.zoom(), 2);
    animation.scaleNodeContent(&node, "originsize");
    finishContent(node);
    EXPECT_FLOAT_EQ(node.zoom(), 1);
    animation.scaleNodeContent(&node, "nonsense");
    // An unknown mode starts nothing.
    EXPECT_FALSE(node.content()->hasAnimations());
}

TEST_F(NodeAnimationTest, OverflowingFitKeepsItsPanOffset) {
    frameNode(node, 4000, 3000);
    node.content()->position(100, 0, 0);
    animation.scaleNodeContent(&node, "originsize");
    finishContent(node);
    EXPECT_FLOAT_EQ(node.zoom(), 1);
    // Returning to 1:1 when the image already overflows keeps the user's pan offset.
    EXPECT_FLOAT_EQ(node.content()->x(), 100);
}

// Where the content's local +x axis points on screen.
orra::Vector3 screenX(ViewNode& node) {
    return node.content()->convertVectorToWorld(orra::Vector3(1, 0, 0));
}

TEST_F(NodeAnimationTest, RotationsAndFlips) {
    frameNode(node, 400, 300);
    animation.rotateNode(&node, "Z", 90);  // rotate left
    finishContent(node);
    orra::Vector3 x = screenX(node);
    EXPECT_NEAR(x.x, 0, 1e-5);
    EXPECT_NEAR(x.y, 1, 1e-5);

    // Neither "w" nor an empty string names an axis, so no animation starts.
    animation.rotateNode(&node, "w", 90);
    animation.rotateNode(&node, "", 90);
    EXPECT_FALSE(node.content()->hasAnimations());

    // "x" in any case flips vertically: the image's y axis turns over.
    ViewNode flipped;
    frameNode(flipped, 400, 300);
    animation.rotateNode(&flipped, "x", 180);
    finishContent(flipped);
    orra::Vector3 y = flipped.content()->convertVectorToWorld(orra::Vector3(0, 1, 0));
    EXPECT_NEAR(y.y, -1, 1e-5);
    // The flip turns only the y axis; x still points right.
    EXPECT_NEAR(screenX(flipped).x, 1, 1e-5);
}

TEST_F(NodeAnimationTest, QuarterTurnAfterAFlipTurnsTheRequestedWay) {
    frameNode(node, 400, 300);
    animation.rotateNode(&node, "Y", 180);  // horizontal flip
    finishContent(node);
    EXPECT_NEAR(screenX(node).x, -1, 1e-5);

    animation.rotateNode(&node, "z", 90);  // rotate left on screen
    finishContent(node);
    // Counter-clockwise on screen: what pointed left now points down.
    orra::Vector3 x = screenX(node);
    EXPECT_NEAR(x.x, 0, 1e-5);
    EXPECT_NEAR(x.y, -1, 1e-5);
    // A scale x of 1 shows the flip was held as a turn, not as a negative scale.
    EXPECT_NEAR(node.content()->scale().x, 1, 1e-5);
}

TEST_F(NodeAnimationTest, RotationDurationGrowsWithTheAngle) {
    frameNode(node, 400, 300);
    animation.rotateNode(&node, "z", 90);
    node.content()->updateAtTime(0);
    node.content()->updateAtTime(0.28);
    // The check at 0.28 s falls before the quarter turn's 0.283 s end and the one at 0.29 s after
    // it.
    EXPECT_TRUE(node.content()->hasAnimations());  // a quarter turn takes 0.283 s
    node.content()->updateAtTime(0.29);
    EXPECT_FALSE(node.content()->hasAnimations());
}

TEST_F(NodeAnimationTest, PresentAndShake) {
    frameNode(node, 400, 300);
    node.position(250, 0, 0);
    animation.presentNode(&node);
    node.updateAtTime(0);
    node.updateAtTime(0.33);
    // The node slides from 250 back to 0 within the 0.4 s duration.
    EXPECT_FLOAT_EQ(node.x(), 0);
    EXPECT_EQ(window.titles, 1);

    animation.shakeNode(&node, orra::Vector3(100, 0, 0));
    // The control bar is requested as the shake starts, before any frame runs.
    EXPECT_EQ(window.controlBars, 1);
    node.updateAtTime(1);
    node.updateAtTime(1.16);
    EXPECT_NEAR(node.x(), 100, 1e-3);  // out at half time
    node.updateAtTime(1.33);
    EXPECT_NEAR(node.x(), 0, 1e-3);  // and back
}

TEST_F(NodeAnimationTest, NullNodesAreIgnored) {
    animation.presentNode(nullptr);
    animation.shakeNode(nullptr, orra::Vector3(1, 0, 0));
    animation.scaleNodeContent(nullptr, "bestsize");
    animation.tryCenterNode(nullptr);
    animation.rotateNode(nullptr, "z", 90);
    animation.zoomNode(nullptr, 1, orra::Point3());
    animation.restrictNodeContentPosition(nullptr);
    // With null nodes no call reaches the window; a real shake would have raised this count.
    EXPECT_EQ(window.controlBars, 0);
}

}  // namespace
