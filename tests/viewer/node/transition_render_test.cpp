// Slides and fades between two view nodes, rendered offscreen on a headless
// GL context and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/scene.h"
#include "engine/util/bitmap.h"
#include "stage/view_node.h"
#include "tests/support/gl_required.h"
#include "viewer/node/transition.h"

namespace {

using mosa::ViewNode;

constexpr int kW = 200, kH = 100;

struct Rgba {
    int r, g, b, a;
};

// A solid sprite of the viewport's size; (b, g, r, a) bytes, opaque.
orra::ImageSprite* solidSprite(unsigned char r, unsigned char g, unsigned char b) {
    std::unique_ptr<orra::Bitmap> bitmap(orra::Bitmap::create(kW, kH));
    if (!bitmap) return nullptr;
    unsigned char* p = reinterpret_cast<unsigned char*>(bitmap->pixels());
    for (int i = 0; i < kW * kH; ++i) {
        p[i * 4 + 0] = b;
        p[i * 4 + 1] = g;
        p[i * 4 + 2] = r;
        p[i * 4 + 3] = 255;
    }
    return orra::ImageSprite::createFromBitmap(bitmap.get());
}

class TransitionRender : public ::testing::Test {
protected:
    void SetUp() override {
        orra::Context* context = orra::Context::create();
        MURA_REQUIRE_GL(context, "no headless GL context");
        scene.reset(orra::Scene::createWith(context, orra::Drawable::create(kW, kH, 0)));
        ASSERT_TRUE(scene);
        ASSERT_TRUE(scene->drawable()->complete());
        for (ViewNode* node : {&red, &blue}) {
            node->size(kW, kH, 0);
            scene->addNode(node);
        }
        red.content()->sprite(solidSprite(255, 0, 0));
        blue.content()->sprite(solidSprite(0, 0, 255));
        ASSERT_TRUE(red.content()->sprite() && blue.content()->sprite());
    }

    void TearDown() override {
        if (!scene) return;
        scene->context()->makeCurrent();
        // The nodes' textures go while the context is still there.
        red.content()->sprite(nullptr);
        blue.content()->sprite(nullptr);
        red.removeFromParent();
        blue.removeFromParent();
        scene.reset();
    }

    // Renders at time t and returns the pixel at viewport x (from the left),
    // on the middle row.
    Rgba renderAndRead(double t, int x) {
        scene->context()->makeCurrent();
        scene->view3D();
        scene->renderAtTime(t);
        orra::Bitmap* bitmap = scene->drawable()->bitmap();
        if (!bitmap) return {-1, -1, -1, -1};
        const unsigned char* p =
            reinterpret_cast<const unsigned char*>(bitmap->pixels()) + ((kH / 2) * kW + x) * 4;
        return {p[2], p[1], p[0], p[3]};
    }

    void expectColor(double t, int x, Rgba want, const char* what) {
        Rgba got = renderAndRead(t, x);
        EXPECT_NEAR(got.r, want.r, 3) << what << " at t=" << t << " x=" << x;
        EXPECT_NEAR(got.g, want.g, 3) << what << " at t=" << t << " x=" << x;
        EXPECT_NEAR(got.b, want.b, 3) << what << " at t=" << t << " x=" << x;
        EXPECT_NEAR(got.a, want.a, 3) << what << " at t=" << t << " x=" << x;
    }

    std::unique_ptr<orra::Scene> scene;
    ViewNode red, blue;
};

constexpr Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};

TEST_F(TransitionRender, SlideLeft) {
    // The next image waits beside the current one, as the layout leaves it.
    blue.position(kW + 50, 0, 0);
    Transition(1, QSizeF(kW, kH)).slideLeft(&red, &blue);

    expectColor(10, 20, kRed, "start, left");
    expectColor(10, 180, kRed, "start, right");
    // Half way (eased in and out, so exactly half the distance): the current
    // image covers the left half, the next one has come as far as the middle
    // plus half its padding.
    expectColor(10.5, 20, kRed, "middle, left");
    expectColor(10.5, 95, kRed, "middle, just left of centre");
    expectColor(10.5, 115, kClear, "middle, the gap");
    expectColor(10.5, 180, kBlue, "middle, right");
    expectColor(11, 20, kBlue, "end, left");
    expectColor(11, 180, kBlue, "end, right");
    EXPECT_FLOAT_EQ(red.x(), -kW);
}

TEST_F(TransitionRender, SlideRightWithAZoomedImage) {
    red.zoom(3);  // 600 units wide: it must travel further to leave the view
    blue.position(-kW - 50, 0, 0);
    Transition(1, QSizeF(kW, kH)).slideRight(&red, &blue);

    expectColor(10, 100, kRed, "start");
    // At 0.875 of the way the zoomed image's left edge has reached x = 150.
    expectColor(10.75, 20, kBlue, "late, left");
    expectColor(10.75, 140, kBlue, "late, just left of the zoomed edge");
    expectColor(10.75, 190, kRed, "late, right: the zoomed image still shows");
    expectColor(11, 199, kBlue, "end, right edge");
    EXPECT_FLOAT_EQ(red.x(), kW / 2 + 3 * kW / 2);
}

TEST_F(TransitionRender, Fade) {
    // The incoming node sits behind the current one in the scene at first.
    scene->rootNode()->bringSubnodeToFront(&red);
    Transition(1, QSizeF(kW, kH)).fade(&red, &blue);

    expectColor(10, 100, kRed, "start");
    // Half way the eased opacities are 0.25 (red) and 0.75 (blue); blue is
    // drawn over red with premultiplied blending: red 0.25 * 0.25, blue 0.75,
    // alpha 0.75 + 0.25 * 0.25.
    expectColor(10.5, 100, {16, 0, 191, 207}, "middle");
    expectColor(11, 100, kBlue, "end");
    EXPECT_EQ(scene->rootNode()->subnodes().back(), &blue);
}

}  // namespace
