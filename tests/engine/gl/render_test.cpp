#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/gl/gl.h"
#include "engine/scene.h"
#include "engine/util/bitmap.h"
#include "gl_test_util.h"
#include "tests/support/gl_required.h"

namespace orra {
namespace {

using test::Pixel;
using test::pixelAt;
using test::Quad;

constexpr int kSize = 128;

struct Expect {
    const char* name;
    float x, y;  // world coordinates on the plane z = 0
    Pixel bgra;
};

void expectPixels(const Bitmap* bitmap, const Expect* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Expect& e = rows[i];
        // One unit per pixel at z = 0, origin in the centre, y up; row 0 is the bottom.
        Pixel p =
            pixelAt(bitmap, kSize / 2 + static_cast<int>(e.x), kSize / 2 + static_cast<int>(e.y));
        EXPECT_NEAR(p.b, e.bgra.b, 2) << e.name;
        EXPECT_NEAR(p.g, e.bgra.g, 2) << e.name;
        EXPECT_NEAR(p.r, e.bgra.r, 2) << e.name;
        EXPECT_NEAR(p.a, e.bgra.a, 2) << e.name;
    }
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The drawable's framebuffer is made in the context, so the context comes first.
        Context* context = Context::create();
        MURA_REQUIRE_GL(context, "no headless GL context");
        scene.reset(Scene::createWith(context, Drawable::create(kSize, kSize, 0)));
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(scene->drawable()->complete());
    }
    void TearDown() override {
        // Nodes go before the scene that holds them; they detach themselves.
        nodes.clear();
        scene.reset();
    }
    template <class T>
    T* keep(T* node) {
        nodes.emplace_back(node);
        return node;
    }
    Bitmap* render(double t = 0) {
        scene->view3D();
        scene->renderAtTime(t);
        scene->drawable()->finish();
        return scene->drawable()->bitmap();
    }

    std::unique_ptr<Scene> scene;
    std::vector<std::unique_ptr<Node>> nodes;
};

TEST_F(RenderTest, EmptySceneIsTheBackground) {
    scene->backgroundColor(Color(0, 0, 1, 1));
    Bitmap* bitmap = render(3);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(scene->time(), 3);
    const Expect rows[] = {{"centre", 0, 0, {255, 0, 0, 255}},
                           {"corner", -64, -64, {255, 0, 0, 255}}};
    expectPixels(bitmap, rows, std::size(rows));
}

TEST_F(RenderTest, LayersClipsAndOpacity) {
    // Layer -1: a red backdrop over the whole view, close to the eye.
    scene->layer(-1);
    scene->addNode(keep(new Quad(kSize, kSize, 1, 0, 0)));
    scene->layer(0);

    // A green square far behind the backdrop, still drawn over it because it
    // is on a higher layer. Perspective shrinks it by d0 / (d0 + z).
    const float d0 = scene->camera()->distance() + kSize / 2.0f + 0.01f;
    const float z = 400, shrink = d0 / (d0 + z);
    Quad* far = keep(new Quad(20 / shrink, 20 / shrink, 0, 1, 0));
    far->position(-32 / shrink, 32 / shrink, z);
    scene->addNode(far);

    // Nested clips around (32, -32): the yellow content shows only where both
    // the outer and the inner (shifted right by 20) clip shapes overlap.
    Quad* outer = keep(Quad::clip(40, 40));
    outer->position(32, -32, 0);
    Quad* inner = keep(Quad::clip(40, 40));
    inner->position(20, 0, 0);
    Quad* content = keep(new Quad(60, 60, 1, 1, 0));
    scene->addNode(outer);
    outer->addSubnode(inner);
    inner->addSubnode(content);
    // Drawn after the clips and outside them: the stencil must be off again.
    Quad* corner = keep(new Quad(6, 6, 0, 1, 1));
    corner->position(58, -58, 0);
    scene->addNode(corner);

    // White at opacity 0.5 under a node at opacity 0.5, over the red backdrop:
    // 0.25 white + 0.75 red.
    Node* half = keep(new Node());
    half->opacity(0.5f);
    half->position(32, 32, 0);
    Quad* white = keep(new Quad(20, 20, 1, 1, 1));
    white->opacity(0.5f);
    half->addSubnode(white);
    scene->addNode(half);

    Bitmap* bitmap = render();
    ASSERT_NE(bitmap, nullptr);
    const Pixel red{0, 0, 255, 255}, green{0, 255, 0, 255}, yellow{0, 255, 255, 255};
    const Expect rows[] = {
        {"backdrop", -60, -60, red},
        {"far node on the higher layer", -32, 32, green},
        {"beside the far node", -32 + 14, 32, red},
        {"inside both clips", 42, -32, yellow},
        {"inside the outer clip only", 22, -32, red},
        {"inside the inner clip only", 57, -32, red},
        {"content outside both clips", 32, -8, red},
        {"after the clips", 58, -58, {255, 255, 0, 255}},
        {"opacity 0.5 under 0.5", 32, 32, {64, 64, 255, 255}},
    };
    expectPixels(bitmap, rows, std::size(rows));

    // A clip shape draws once its level is pushed; the content of the inner
    // clip draws at level 2.
    EXPECT_EQ(outer->seenStencilDepth, 1);
    EXPECT_EQ(inner->seenStencilDepth, 2);
    EXPECT_EQ(content->seenStencilDepth, 2);
    EXPECT_EQ(corner->seenStencilDepth, 0);
    EXPECT_FLOAT_EQ(white->seenOpacity, 0.25f);
    EXPECT_FALSE(white->seenDepthTest);
    EXPECT_TRUE(corner->seenDepthTest);

    // Everything pushed was popped.
    Renderer* renderer = scene->context()->renderer();
    EXPECT_EQ(renderer->opacity(), 1);
    EXPECT_EQ(renderer->opacityDepth(), 0);
    EXPECT_EQ(renderer->stencilDepth(), 0);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLint matrixDepth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &matrixDepth);
    EXPECT_EQ(matrixDepth, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderTest, AClippedRenderDrawsOnlyInsideItsRectangle) {
    // A red backdrop, and a square of 40 x 40 around (-20, 10) that turns from
    // blue to green between the two renders.
    scene->layer(-1);
    scene->addNode(keep(new Quad(kSize, kSize, 1, 0, 0)));
    scene->layer(0);
    Quad* blue = keep(new Quad(40, 40, 0, 0, 1));
    blue->position(-20, 10, 0);
    scene->addNode(blue);
    Bitmap* bitmap = render();
    ASSERT_NE(bitmap, nullptr);

    // Where the square covers pixels: 40 x 40 from pixel (24, 54).
    const Frame px = scene->pixelBounds(blue, Frame(-20, -20, 40, 40), kSize, kSize);
    EXPECT_NEAR(px.x, 24, 0.01);
    EXPECT_NEAR(px.y, 54, 0.01);
    EXPECT_NEAR(px.width, 40, 0.01);
    EXPECT_NEAR(px.height, 40, 0.01);

    // The square changes colour and the scene's background turns white; the
    // render is clipped to the square's pixels rounded outwards.
    blue->removeFromParent();
    Quad* green = keep(new Quad(40, 40, 0, 1, 0));
    green->position(-20, 10, 0);
    scene->addNode(green);
    scene->backgroundColor(Color(1, 1, 1, 1));
    scene->view3D();
    scene->renderAtTime(0, Frame(px.x + 0.5f, px.y + 0.5f, px.width - 1, px.height - 1));
    scene->drawable()->finish();
    bitmap = scene->drawable()->bitmap();
    ASSERT_NE(bitmap, nullptr);
    // Inside: the new green square. Outside: the first render's red backdrop,
    // kept (not the new white background).
    const Pixel red{0, 0, 255, 255}, now{0, 255, 0, 255};
    const Expect rows[] = {
        {"inside, first row and column", -40, -10, now},
        {"inside, last row and column", -1, 29, now},
        {"left of the clip", -41, 10, red},
        {"above the clip", -20, 30, red},
        {"right of the clip", 0, 10, red},
        {"far outside", 50, -50, red},
    };
    expectPixels(bitmap, rows, std::size(rows));
    // Scissoring ends with the render.
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    // A rectangle reaching behind the eye has no pixel bounds.
    green->position(0, 0, -10.0f * kSize);
    EXPECT_TRUE(scene->pixelBounds(green, Frame(-20, -20, 40, 40), kSize, kSize).empty());
}

TEST_F(RenderTest, HiddenNodesDrawNothing) {
    Node* hidden = keep(new Node());
    hidden->hide();
    Quad* sub = keep(new Quad(kSize, kSize, 1, 1, 1));
    hidden->addSubnode(sub);
    Quad* transparent = keep(new Quad(kSize, kSize, 1, 1, 1));
    transparent->opacity(0);
    scene->addNode(hidden);
    scene->addNode(transparent);
    Bitmap* bitmap = render();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(sub->draws, 0);
    EXPECT_EQ(transparent->draws, 0);
    const Expect rows[] = {{"background", 0, 0, {0, 0, 0, 0}}};
    expectPixels(bitmap, rows, std::size(rows));
}

TEST_F(RenderTest, TwoScenesKeepTheirOwnObjects) {
    // Deleting a scene deletes its framebuffer in its own context, not in the
    // one current at the time, and leaves that one current.
    Context* otherContext = Context::create();
    std::unique_ptr<Scene> other(Scene::createWith(otherContext, Drawable::create(8, 8, 0)));
    ASSERT_NE(other, nullptr);
    scene->context()->makeCurrent();
    other.reset();
    EXPECT_EQ(Context::current(), scene->context());
    EXPECT_TRUE(glIsFramebuffer(scene->drawable()->framebuffer()));
    scene->backgroundColor(Color(0, 1, 0, 1));
    Bitmap* bitmap = render();
    ASSERT_NE(bitmap, nullptr);
    const Expect rows[] = {{"background", 0, 0, {0, 255, 0, 255}}};
    expectPixels(bitmap, rows, std::size(rows));
    // Deleting the scene whose context is current leaves none current.
    scene.reset();
    EXPECT_EQ(Context::current(), nullptr);
}

TEST(RenderZeroSize, RendersNothingAndReadsNothing) {
    Context* context = Context::create();
    ASSERT_NE(context, nullptr);
    std::unique_ptr<Scene> scene(Scene::createWith(context, Drawable::create(0, 0, 0)));
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(scene->drawable()->complete());
    Quad quad(10, 10, 1, 1, 1);
    scene->addNode(&quad);
    scene->view3D();
    scene->renderAtTime(1);
    EXPECT_EQ(quad.draws, 1);
    EXPECT_EQ(scene->drawable()->bitmap(), nullptr);
    EXPECT_EQ(scene->context()->renderer()->opacityDepth(), 0);
    scene->removeAllNodes();
}

}  // namespace
}  // namespace orra
