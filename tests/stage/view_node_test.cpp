/*
 * Tests a viewport node whose single subnode holds an image, through the public calls only. The
 * tests cover how a zoom is set, snapped or rejected, how each fit command picks a scale, how
 * frame and extents follow the zoom, and when a resize keeps a zoom or fits again. Each test
 * builds a fresh node with setUp, so every expected zoom is the content's scale against its pixel
 * size in a known frame.
 */
#include "stage/view_node.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/impl/sprite_node.h"

namespace {

using mosa::ViewNode;

// A node framing a w x h viewport with an image of iw x ih pixels at zoom 1.
void setUp(ViewNode& node, float w, float h, float iw, float ih) {
    node.size(w, h, 0);
    node.content()->size(iw, ih, 0);
}

TEST(ViewNode, ContentIsTheOnlySubnodeAndStartsEmpty) {
    ViewNode node;
    ASSERT_NE(node.content(), nullptr);
    // The node's subnodes are exactly its content, and the content's parent is the node.
    EXPECT_EQ(node.subnodes(), std::vector<orra::Node*>{node.content()});
    EXPECT_EQ(node.content()->parent(), &node);
    EXPECT_TRUE(node.autoplay());
    EXPECT_EQ(node.type(), mosa::ViewNodeTypeImage);
}

TEST(ViewNode, UnloadedImageHasZoomOneAndFitsDoNothing) {
    ViewNode node;
    node.size(1000, 500, 0);
    // A content width of 0 stands for an image not loaded yet.
    node.content()->size(0, 300, 0);
    EXPECT_FLOAT_EQ(node.zoom(), 1);
    node.content()->scaleTo(2);
    node.setContentToFill();
    node.setContentToFullFill();
    node.setContentToBestSize();
    // The scale set directly on the content is still 2, so each fit returned without touching an
    // unloaded image.
    EXPECT_FLOAT_EQ(node.content()->scale().x, 2);
}

TEST(ViewNode, ZoomSnapsToPixelSizeWithinOneUnit) {
    struct Case {
        float iw, ih, zoom, expected;
    } cases[] = {
        {1000, 800, 1.0005f, 1},    // 0.5 units off in width
        {10, 2000, 1.05f, 1},       // width within one unit is enough
        {1000, 800, 1.01f, 1.01f},  // 10 units off: kept
        {1000, 800, 0.5f, 0.5f},
    };
    // 1000 x 1.0005 is 1000.5, half a unit from 1000 pixels, so the zoom snaps to 1. For 10 x 2000
    // at 1.05, the width is 10.5 and the height is 2100, and the width alone being within one unit
    // is enough to snap. 1000 x 1.01 is 1010, too far, so it is kept.
    for (const Case& c : cases) {
        ViewNode node;
        setUp(node, 1000, 500, c.iw, c.ih);
        node.zoom(c.zoom);
        EXPECT_FLOAT_EQ(node.zoom(), c.expected) << c.iw << "x" << c.ih << " at " << c.zoom;
    }
}

TEST(ViewNode, ZoomAtKeepsThePointUnderThePointer) {
    ViewNode node;
    setUp(node, 1000, 800, 1000, 800);
    orra::Point3 p(200, -100, 0);
    // p is in the node's coordinates. before is the content point under it at zoom 1, and after
    // zooming that same content point must map back onto p.
    orra::Point3 before = node.content()->convertPointFromParent(p);
    node.zoomAt(3, p);
    EXPECT_FLOAT_EQ(node.zoom(), 3);
    orra::Point3 after = node.content()->convertPointToParent(before);
    EXPECT_NEAR(after.x, p.x, 1e-3);
    EXPECT_NEAR(after.y, p.y, 1e-3);
    EXPECT_FALSE(node.isContentCentered());
}

TEST(ViewNode, ZoomIgnoresScalesThatWouldBreakTheContent) {
    ViewNode node;
    setUp(node, 1000, 800, 400, 300);
    node.zoom(2);
    // Zero, negative, NaN and infinite zooms are each ignored, leaving the earlier zoom of 2.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY}) node.zoom(bad);
    EXPECT_FLOAT_EQ(node.zoom(), 2);
}

TEST(ViewNode, Fits) {
    struct Case {
        float iw, ih;
        void (ViewNode::*fit)();
        float expected;
        const char* name;
    } cases[] = {
        {4000, 3000, &ViewNode::setContentToFill, 500.f / 3000, "fill"},
        {4000, 3000, &ViewNode::setContentToFullFill, 1000.f / 4000, "full fill"},
        {4000, 3000, &ViewNode::setContentToBestSize, 500.f / 3000, "best size"},
        {200, 100, &ViewNode::setContentToFill, 5, "small fill"},
        {200, 100, &ViewNode::setContentToBestSize, 1, "small best size"},
        {200, 100, &ViewNode::setContentToOrigin, 1, "origin"},
    };
    for (const Case& c : cases) {
        ViewNode node;
        setUp(node, 1000, 500, c.iw, c.ih);
        // Starting from 0.3 shows that each fit sets its zoom outright rather than depending on
        // zoom 1. In a 1000 x 500 frame a 4000 x 3000 image fills at 500/3000, where the height
        // limits it (width 667). Full fill covers the width at 0.25, and the height of 750 then
        // overflows. A 200 x 100 image fills at 5, but best size and origin keep it at 1.
        node.zoom(0.3f);
        (node.*c.fit)();
        EXPECT_FLOAT_EQ(node.zoom(), c.expected) << c.name;
    }
}

TEST(ViewNode, QuarterTurnedImageFitsWithSidesSwapped) {
    ViewNode node;
    setUp(node, 1000, 500, 4000, 3000);
    node.content()->rotateZ(90);
    node.setContentToFill();
    // A quarter turn makes the 4000 side vertical, so fill uses 500/4000 = 0.125. The bounds are
    // then 3000 x 0.125 = 375 wide and 500 high.
    EXPECT_NEAR(node.zoom(), 500.f / 4000, 1e-6);
    orra::Frame b = node.bounds();
    EXPECT_NEAR(b.width, 375, 1e-2);
    EXPECT_NEAR(b.height, 500, 1e-2);
    EXPECT_TRUE(node.isContentFill());
}

TEST(ViewNode, FitsKeepThePanOffsetScaled) {
    ViewNode node;
    setUp(node, 1000, 500, 4000, 3000);
    node.content()->position(100, 40, 0);
    node.setContentToFill();
    // The pan offset is scaled by the same factor as the zoom, 1 to 500/3000: 100 becomes 16.7 and
    // 40 becomes 6.7.
    EXPECT_NEAR(node.content()->x(), 100 * (500.f / 3000), 1e-3);
    EXPECT_NEAR(node.content()->y(), 40 * (500.f / 3000), 1e-3);
}

TEST(ViewNode, GeometryAndExtents) {
    ViewNode node;
    setUp(node, 1000, 500, 400, 300);
    node.position(50, 20, 0);
    orra::Frame f = node.frame();
    // The frame is centred on the position: 50 - 1000/2 = -450 and 20 - 500/2 = -230.
    EXPECT_FLOAT_EQ(f.x, -450);
    EXPECT_FLOAT_EQ(f.y, -230);
    EXPECT_FLOAT_EQ(f.width, 1000);
    // Inside the frame: the frame decides.
    EXPECT_FLOAT_EQ(node.xLeft(), f.left());
    EXPECT_FLOAT_EQ(node.xRight(), f.right());
    EXPECT_FALSE(node.isContentOverflow());

    // Zoomed wider than the frame and centred: the image decides.
    node.zoom(4);
    // 400 pixels at zoom 4 are 1600 wide, and centred on x 50 they run from 50 - 800 = -750 to
    // 850.
    EXPECT_FLOAT_EQ(node.contentWidth(), 1600);
    EXPECT_FLOAT_EQ(node.xLeft(), 50 + node.bounds().left());
    EXPECT_FLOAT_EQ(node.xLeft(), -750);
    EXPECT_FLOAT_EQ(node.xRight(), 850);
    EXPECT_TRUE(node.isContentOverflow());
    EXPECT_TRUE(node.isContentScaled());
}

TEST(ViewNode, Predicates) {
    ViewNode node;
    setUp(node, 1000, 500, 400, 300);
    EXPECT_TRUE(node.isContentCentered());
    node.content()->x(0.001f);
    // Any horizontal offset, even 0.001, counts as off centre.
    EXPECT_FALSE(node.isContentCentered());

    node.content()->x(0);
    node.zoom(0.5f);  // shown smaller than its pixels: not "scaled"
    EXPECT_FALSE(node.isContentScaled());
    EXPECT_FALSE(node.isContentFill());
    // 500/300 = 1.67 makes the image 667 x 500, so it reaches the height without overflowing the
    // width.
    node.setContentToFill();  // 500 / 300: touches the height
    EXPECT_TRUE(node.isContentFill());
    EXPECT_TRUE(node.isContentScaled());
    EXPECT_FALSE(node.isContentOverflow());
}

TEST(ViewNode, ResizeIgnoresAnEmptySize) {
    ViewNode node;
    setUp(node, 1000, 500, 400, 300);
    node.resize(0, 700);
    node.resize(700, 0);
    // A zero width or height leaves the old size in place.
    EXPECT_FLOAT_EQ(node.width(), 1000);
    EXPECT_FLOAT_EQ(node.height(), 500);
}

TEST(ViewNode, ResizeKeepsAFittedImageFitted) {
    ViewNode node;
    setUp(node, 1000, 500, 4000, 3000);
    node.setContentToBestSize();
    node.resize(2000, 1000);
    // Best size follows the frame: 1000/3000 in 2000 x 1000, then 600/4000 = 0.15 in 600 x 600,
    // where the width limits.
    EXPECT_NEAR(node.zoom(), 1000.f / 3000, 1e-6);
    node.resize(600, 600);
    EXPECT_NEAR(node.zoom(), 600.f / 4000, 1e-6);
    EXPECT_FLOAT_EQ(node.width(), 600);
}

TEST(ViewNode, ResizeKeepsAnEnlargedFitAtItsEnlargedFit) {
    ViewNode node;
    setUp(node, 1000, 500, 200, 100);
    node.setContentToFill();  // zoom 5
    node.resize(1200, 400);
    // In 1200 x 400 the fill is min(1200/200, 400/100) = 4.
    EXPECT_NEAR(node.zoom(), 4, 1e-5);
}

TEST(ViewNode, ResizeBringsANewlyOverflowingImageBackToBestSize) {
    ViewNode node;
    setUp(node, 1000, 500, 400, 300);  // zoom 1, inside
    node.resize(300, 300);
    // At zoom 1 a 400 wide image overflows a 300 wide frame, so it returns to best size at 300/400
    // = 0.75.
    EXPECT_NEAR(node.zoom(), 300.f / 400, 1e-6);
}

TEST(ViewNode, ResizeAfterASidewaysPanKeepsTheZoom) {
    struct Case {
        float dx, dy, expected;
    } cases[] = {
        {10, 0, 500.f / 3000},  // placed by the user: kept
        {-3, 7, 500.f / 3000},
        {0, 10, 1000.f / 3000},  // vertical only: still re-fitted
        {0, 0, 1000.f / 3000},
    };
    for (const Case& c : cases) {
        ViewNode node;
        setUp(node, 1000, 500, 4000, 3000);
        node.setContentToBestSize();
        node.content()->position(c.dx, c.dy, 0);
        node.resize(2000, 1000);
        // Any horizontal pan keeps the old best-size zoom of 500/3000 after the resize. A
        // vertical-only pan, or none, is fitted again to 1000/3000.
        EXPECT_NEAR(node.zoom(), c.expected, 1e-6) << "pan " << c.dx << "," << c.dy;
    }
}

TEST(ViewNode, ResizeFitsAnImageThatArrivedBeforeTheFrameHadASize) {
    ViewNode node;
    setUp(node, 0, 0, 4000, 3000);
    node.setContentToBestSize();  // nothing to fit into yet
    // With a 0 x 0 frame best size has nothing to fit, so the zoom stays 1. The first real resize
    // then fits the image.
    EXPECT_FLOAT_EQ(node.zoom(), 1);
    node.resize(1000, 500);
    EXPECT_NEAR(node.zoom(), 500.f / 3000, 1e-6);
}

TEST(ViewNode, ResizeKeepsAFreeZoom) {
    ViewNode node;
    setUp(node, 1000, 500, 400, 300);
    node.zoom(3);  // overflows, not a fit
    node.resize(900, 450);
    // At zoom 3 the image is 1200 wide and overflows, so it is no fit and the resize keeps it.
    EXPECT_FLOAT_EQ(node.zoom(), 3);
}

}  // namespace
