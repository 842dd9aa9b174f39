/*
 * Checks the camera's projection numbers and the scene's layer and animation bookkeeping, with
 * scenes built over a Context that has no platform context and a shared Drawable so that no GL is
 * needed. Camera tests call setup first, then read the distance, far plane and matrices, and push
 * points through ndc to see where they land on screen. Scene tests add nodes to the current
 * layer's root, switch layers with layer(), and watch parent links and the animation-started
 * callback.
 */
#include "engine/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/animate.h"
#include "engine/camera.h"
#include "engine/gl/context.h"
#include "engine/gl/drawable.h"

namespace orra {
namespace {

// Normalised device coordinates of p under the projection m.
Vector3 ndc(const Matrix4& m, const Point3& p) {
    // Reads w from elements 3, 7, 11 and 15, which form the bottom row when the array is
    // column-major, so dividing the transformed point by w gives the perspective-divided position.
    const float* a = m.array();
    float w = a[3] * p.x + a[7] * p.y + a[11] * p.z + a[15];
    Point3 c = m.mul(p);
    return {c.x / w, c.y / w, c.z / w};
}

TEST(Camera, SetupNumbers) {
    struct Row {
        const char* name;
        float fovy, width, height, depth, near;
        float distance, nearWidth, far;
    };
    // A 60 degree vertical field gives a 30 degree half angle. d0 is the eye distance at which 400
    // units fill that half angle, and 400 is half the longer side in every row.
    const float tan30 = std::tan(30 * 3.14159265358979 / 180);
    const float d0 = 400 / tan30;  // 692.82
    // The distance is d0 + near, kept at least 1. Near -400 gives 292.82 and a far plane of
    // 8292.82. Near -5000 would give -4307 and becomes 1, so far is 8001 and the near plane is
    // only 800 / 692.82 = 1.15 units wide.
    const Row rows[] = {
        {"landscape, scene defaults", 60, 800, 600, 8000, -400, d0 - 400, 800 - 2 * tan30 * 400,
         8000 + d0 - 400},
        {"near 0 keeps the eye distance", 60, 800, 600, 8000, 0, d0, 800, 8000 + d0},
        {"near behind the eye moves to 1 unit", 60, 800, 600, 8000, -5000, 1,
         800 + 2 * tan30 * (1 - d0), 8001},
        {"portrait uses the height", 60, 600, 800, 100, -100, d0 - 100,
         0.75f * (800 - 2 * tan30 * 100), 100 + d0 - 100},
    };
    for (const Row& r : rows) {
        Camera camera;
        camera.setup(r.fovy, r.width, r.height, r.depth, r.near);
        EXPECT_NEAR(camera.distance(), r.distance, 0.01) << r.name;
        EXPECT_NEAR(camera.far(), r.far, 0.05) << r.name;
        EXPECT_NEAR(camera.aspect(), r.width / r.height, 1e-6) << r.name;
        EXPECT_EQ(camera.size(), Vector3(r.width, r.height, r.depth)) << r.name;
        // Element 0 of a frustum is 2 * near / (right - left).
        float nearWidth = 2 * camera.distance() / camera.projection3D()[0];
        EXPECT_NEAR(nearWidth, r.nearWidth, 0.01) << r.name;
        // At z = 0 the viewport shows exactly width x height units.
        Matrix4 m = camera.matrix3D();
        Vector3 right = ndc(m, Point3(r.width / 2, 0, 0));
        Vector3 top = ndc(m, Point3(0, r.height / 2, 0));
        // For the first row, a point 400 units right must land on x = 1 and a point 300 units up
        // must land on y = 1.
        EXPECT_NEAR(right.x, 1, 1e-4) << r.name;
        EXPECT_NEAR(top.y, 1, 1e-4) << r.name;
        // z grows into the screen: farther points have larger depth.
        EXPECT_LT(ndc(m, Point3(0, 0, 0)).z, ndc(m, Point3(0, 0, 10)).z) << r.name;
    }
}

TEST(Camera, Projection2DHasItsOriginTopLeft) {
    Camera camera;
    camera.setup(60, 800, 600, 8000, -400);
    struct Row {
        const char* name;
        Point3 p;
        Vector3 expected;
    };
    const Row rows[] = {
        {"top-left", {0, 0, 0}, {-1, 1, 0}},         {"bottom-right", {800, 600, 0}, {1, -1, 0}},
        {"centre", {400, 300, 0}, {0, 0, 0}},        {"near plane", {0, 0, -0.01f}, {-1, 1, -1}},
        {"far plane", {0, 0, 7999.99f}, {-1, 1, 1}},
    };
    for (const Row& r : rows) {
        Vector3 v = ndc(camera.matrix2D(), r.p);
        EXPECT_NEAR(v.x, r.expected.x, 1e-4) << r.name;
        EXPECT_NEAR(v.y, r.expected.y, 1e-4) << r.name;
        // An expected z of 0 means depth is not checked. Only the rows at z = -0.01 and z =
        // 7999.99 test that the 2D depth range spans about 0 to the 8000 depth.
        if (r.expected.z != 0) {
            EXPECT_NEAR(v.z, r.expected.z, 1e-4) << r.name;
        }
    }
}

TEST(Camera, PlacementMovesTheView) {
    Camera camera;
    camera.setup(60, 800, 600, 8000, -400);
    camera.position(100, 0, 0);
    // Moving the camera right by 100 puts the world point x = 500 on the right edge.
    EXPECT_NEAR(ndc(camera.matrix3D(), Point3(500, 0, 0)).x, 1, 1e-4);
    // Position changes only the 3D matrix; the 2D matrix stays equal to the bare 2D projection.
    EXPECT_EQ(camera.matrix2D(), camera.projection2D());
}

// A scene over a context without a platform context and a shared drawable:
// the layer bookkeeping needs no GL.
TEST(Scene, LayersAreCreatedOnDemand) {
    Scene* scene = Scene::createWith(new Context(), Drawable::createShared());
    ASSERT_NE(scene, nullptr);
    Node n;
    scene->addNode(&n);
    Node* root0 = scene->rootNode();
    EXPECT_EQ(n.parent(), root0);

    // Selecting layer 5 creates its root on first use and makes it current, so rootNode now
    // answers for layer 5.
    scene->layer(5);
    Node* root5 = scene->rootNode();
    EXPECT_NE(root5, root0);
    EXPECT_EQ(scene->rootNode(), root5);
    scene->removeNode(&n);  // n hangs under layer 0: nothing happens
    EXPECT_EQ(n.parent(), root0);

    // removeAllNodes works on the current layer only, so layer 0 must be selected again before n
    // is detached.
    scene->layer(0);
    scene->removeAllNodes();
    EXPECT_EQ(n.parent(), nullptr);
    delete scene;
}

TEST(Scene, AnimationsStartedBelowAnyLayerReachTheScene) {
    std::unique_ptr<Scene> scene(Scene::createWith(new Context(), Drawable::createShared()));
    ASSERT_NE(scene, nullptr);
    int started = 0;
    // The callback counts each start of an animation on any node below any layer root.
    scene->onAnimationStarted([&started] { ++started; });
    Node n, sub, loose;
    n.addSubnode(&sub);
    scene->layer(3);
    // n joins layer 3 after sub was attached to it, so the hook has to reach nodes added as a
    // whole tree.
    scene->addNode(&n);

    sub.runAnimation(Animate::opacity(0.5f, 1));
    EXPECT_EQ(started, 1) << "a new animation deep in the tree";
    sub.stopAnimation();
    EXPECT_EQ(started, 1) << "pausing is no start";
    sub.startAnimation();
    EXPECT_EQ(started, 2) << "resuming";
    loose.runAnimation(Animate::opacity(0.5f, 1));
    EXPECT_EQ(started, 2) << "a node outside the scene";
    scene->removeAllNodes();
    sub.runAnimation(Animate::opacity(0.2f, 1));
    EXPECT_EQ(started, 2) << "a tree taken out of the scene";
}

TEST(Scene, CreateWithoutParts) {
    // createWith needs both parts; a null for either one yields no scene.
    EXPECT_EQ(Scene::createWith(nullptr, Drawable::createShared()), nullptr);
    EXPECT_EQ(Scene::createWith(new Context(), nullptr), nullptr);
    // No GL context is current on this thread.
    EXPECT_EQ(Scene::create(), nullptr);
    EXPECT_EQ(Context::createShared(), nullptr);
}

TEST(Scene, NodesOutliveTheirScene) {
    Node n, sub;
    n.addSubnode(&sub);
    Scene* scene = Scene::createWith(new Context(), Drawable::createShared());
    scene->addNode(&n);
    delete scene;
    // Deleting the scene detaches only the nodes it held at the top, so sub keeps n as its parent.
    EXPECT_EQ(n.parent(), nullptr);
    EXPECT_EQ(sub.parent(), &n);
}

}  // namespace
}  // namespace orra
