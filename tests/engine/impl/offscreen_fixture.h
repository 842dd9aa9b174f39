#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/scene.h"
#include "engine/util/bitmap.h"
#include "tests/engine/gl/gl_test_util.h"
#include "tests/support/gl_required.h"

namespace orra::test {

// A headless scene of kSize x kSize pixels cleared to transparent black, one
// unit per pixel at z = 0, origin in the centre, y up.
class OffscreenTest : public ::testing::Test {
protected:
    static constexpr int kSize = 128;

    void SetUp() override {
        // The drawable's framebuffer needs the context current: make it first.
        Context* context = Context::create();
        MURA_REQUIRE_GL(context, "no headless GL context");
        scene.reset(Scene::createWith(context, Drawable::create(kSize, kSize, 0)));
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(scene->drawable()->complete());
        scene->backgroundColor(Color(0, 0, 0, 0));
    }
    void TearDown() override {
        // Nodes (and the textures they own) go while the context still exists.
        if (scene) scene->context()->makeCurrent();
        nodes.clear();
        scene.reset();
    }
    template <class T>
    T* keep(T* node) {
        nodes.emplace_back(node);
        scene->addNode(node);
        return node;
    }
    const Bitmap* render(double t = 0) {
        scene->view3D();
        scene->renderAtTime(t);
        scene->drawable()->finish();
        return scene->drawable()->bitmap();
    }
    // The pixel at world (x, y) of the last render.
    Pixel at(float x, float y) {
        return pixelAt(scene->drawable()->bitmap(), kSize / 2 + int(x), kSize / 2 + int(y));
    }

    std::unique_ptr<Scene> scene;
    std::vector<std::unique_ptr<Node>> nodes;
};

inline bool near(const Pixel& p, int b, int g, int r, int a, int tolerance = 2) {
    return std::abs(p.b - b) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.r - r) <= tolerance && std::abs(p.a - a) <= tolerance;
}

inline ::testing::AssertionResult pixelIs(const Pixel& p, int b, int g, int r, int a,
                                          int tolerance = 2) {
    if (near(p, b, g, r, a, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "BGRA " << int(p.b) << "," << int(p.g) << "," << int(p.r) << "," << int(p.a)
           << " expected " << b << "," << g << "," << r << "," << a;
}

}  // namespace orra::test
