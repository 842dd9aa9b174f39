/*
 * Tests Transition on view nodes that are never rendered. Each test builds nodes sized to a 1000 x
 * 500 viewport, starts a slide, fade or instant change, and then steps the nodes' animations with
 * updateAtTime before checking position, opacity, depth and visibility. finish samples a node at 0
 * and then at 1, the start and end of a 1 s transition.
 */
#include "viewer/node/transition.h"

#include <gtest/gtest.h>

#include "engine/impl/sprite_node.h"
#include "stage/view_node.h"

namespace {

using mosa::ViewNode;

constexpr float kW = 1000, kH = 500;

// A viewport-sized node showing an iw x ih image at zoom 1.
void frameNode(ViewNode& node, float iw, float ih) {
    node.size(kW, kH, 0);
    node.content()->size(iw, ih, 0);
}

// Runs the node's animations from time 0 to the end of a 1 s transition.
void finish(ViewNode& node) {
    node.updateAtTime(0);
    node.updateAtTime(1);
}

TEST(Transition, SlideTargets) {
    struct Case {
        bool left;
        float zoom;
        float expectedX;
        const char* name;
    } cases[] = {
        {true, 1, -1000, "left, inside the frame"},
        {false, 1, 1000, "right, inside the frame"},
        // 4000 wide when zoomed: its far side must pass the viewport's edge.
        {true, 4, -2500, "left, zoomed to four times the viewport's width"},
        {false, 4, 2500, "right, zoomed"},
    };
    for (const Case& c : cases) {
        ViewNode from, to;
        frameNode(from, 1000, 500);
        frameNode(to, 1000, 500);
        from.zoom(c.zoom);
        // The incoming node waits one viewport width plus 50 away, on the side it enters from: at
        // 1050 for a slide left.
        to.position(c.left ? 1050 : -1050, 0, 0);
        to.hide();
        Transition t(1, QSizeF(kW, kH));
        t.slide(&from, &to, c.left);
        EXPECT_FALSE(to.hidden()) << c.name;
        finish(from);
        finish(to);
        // At zoom 4 the node is 4000 wide, so a centre at -2500 puts its right edge at -500, the
        // viewport's left edge. At zoom 1 it moves exactly one viewport width.
        EXPECT_FLOAT_EQ(from.x(), c.expectedX) << c.name;
        EXPECT_FLOAT_EQ(to.x(), 0) << c.name;
        // Nothing of the outgoing node is left in the viewport.
        if (c.left)
            EXPECT_LE(from.xRight(), -kW / 2) << c.name;
        else
            EXPECT_GE(from.xLeft(), kW / 2) << c.name;
    }
}

TEST(Transition, SlideEasesInAndOut) {
    ViewNode from;
    frameNode(from, 1000, 500);
    Transition(1, QSizeF(kW, kH)).slideLeft(&from, nullptr);
    // The first sample fixes the start time, so 10.25 is a quarter of the way through.
    from.updateAtTime(10);
    from.updateAtTime(10.25);
    // Eased: a quarter of the time covers one eighth of the 1000 distance, and half the time
    // covers half of it.
    EXPECT_NEAR(from.x(), -1000 * 0.125, 1e-3);
    from.updateAtTime(10.5);
    EXPECT_NEAR(from.x(), -500, 1e-3);
}

TEST(Transition, SlideWithOneNodeMissing) {
    ViewNode only;
    frameNode(only, 400, 300);
    Transition(1, QSizeF(kW, kH)).slideLeft(&only, nullptr);
    finish(only);
    EXPECT_FLOAT_EQ(only.x(), -1000);

    ViewNode incoming;
    frameNode(incoming, 400, 300);
    incoming.position(700, 0, 0);
    Transition(1, QSizeF(kW, kH)).slideRight(nullptr, &incoming);
    finish(incoming);
    EXPECT_FLOAT_EQ(incoming.x(), 0);

    // With both nodes null the call must simply return.
    Transition(1, QSizeF(kW, kH)).slide(nullptr, nullptr, true);
}

TEST(Transition, FadeDepthsAndOpacities) {
    orra::Node parent;
    ViewNode from, to, other;
    parent.addSubnode(&to);
    parent.addSubnode(&from);
    parent.addSubnode(&other);
    to.position(300, 20, 0);
    from.opacity(0.3f);

    // fade brings to in front of from, starts it at opacity 0 and resets from to 1, replacing the
    // 0.3.
    Transition(1, QSizeF(kW, kH)).fade(&from, &to);
    EXPECT_EQ(parent.subnodes().back(), &to);
    EXPECT_FLOAT_EQ(to.opacity(), 0);
    EXPECT_FLOAT_EQ(from.opacity(), 1);

    from.updateAtTime(0);
    to.updateAtTime(0);
    from.updateAtTime(0.5);
    to.updateAtTime(0.5);
    EXPECT_GT(to.opacity(), 0);
    EXPECT_LT(to.opacity(), 1);
    EXPECT_GT(from.opacity(), 0);
    EXPECT_LT(from.opacity(), 1);

    from.updateAtTime(1);
    to.updateAtTime(1);
    EXPECT_FLOAT_EQ(from.opacity(), 0);
    EXPECT_EQ(from.position().z, 0.1f);
    EXPECT_FLOAT_EQ(from.x(), 0);
    EXPECT_FLOAT_EQ(to.opacity(), 1);
    EXPECT_EQ(to.position().x, 0);
    EXPECT_EQ(to.position().y, 0);
    EXPECT_EQ(to.position().z, 0);
}

TEST(Transition, ChangeIsInstant) {
    ViewNode from, to;
    from.position(10, 20, 0.5f);
    to.position(900, 0, 0.3f);
    to.hide();
    // There is no animation: from is hidden and moved back to x 0, and to is shown at full opacity
    // with z 0.
    Transition(1, QSizeF(kW, kH)).change(&from, &to);
    EXPECT_TRUE(from.hidden());
    EXPECT_FLOAT_EQ(to.opacity(), 1);
    EXPECT_EQ(from.position().x, 0);
    EXPECT_EQ(to.position().z, 0);
    EXPECT_FALSE(to.hasAnimations());
    EXPECT_FALSE(from.hasAnimations());
}

TEST(Transition, FadeNodeRunsAnOpacityAnimation) {
    ViewNode node;
    // fadeNode animates the opacity to 0.25 over 2 s, and once it is sampled at its end the
    // animation is removed.
    fadeNode(&node, 0.25f, 2);
    node.updateAtTime(0);
    node.updateAtTime(2);
    EXPECT_FLOAT_EQ(node.opacity(), 0.25f);
    EXPECT_FALSE(node.hasAnimations());
}

}  // namespace
