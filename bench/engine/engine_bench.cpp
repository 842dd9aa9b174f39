// Frame cost of the engine: update and render 1,000 animated nodes offscreen
// at 1280x800, against two references measured in the same run: the same
// nodes without animations, and an empty scene (clear only). Also the cost
// of the animation updates alone. Medians of several rounds, per frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "engine/animate.h"
#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/gl/gl.h"
#include "engine/renderer.h"
#include "engine/scene.h"

namespace {

using namespace orra;

constexpr int kWidth = 1280, kHeight = 800, kNodes = 1000;
constexpr int kWarmup = 10, kFrames = 100, kRounds = 5;

// A flat coloured quad of the node's size: the geometry a sprite draws.
class Tile : public Node {
public:
    Tile(float r, float g, float b) : r_(r), g_(g), b_(b) { size(24, 24, 0); }
    void draw() override {
        float o = Context::current()->renderer()->opacity();
        glColor4f(r_ * o, g_ * o, b_ * o, o);
        float w = width() / 2, h = height() / 2;
        glBegin(GL_QUADS);
        glVertex3f(-w, -h, 0);
        glVertex3f(w, -h, 0);
        glVertex3f(w, h, 0);
        glVertex3f(-w, h, 0);
        glEnd();
    }

private:
    float r_, g_, b_;
};

struct World {
    std::unique_ptr<Scene> scene;
    std::vector<std::unique_ptr<Tile>> tiles;

    World(int nodes, bool animated) {
        Context* context = Context::create();
        if (!context) return;
        scene.reset(Scene::createWith(context, Drawable::create(kWidth, kHeight, 0)));
        scene->backgroundColor(Color(0.1f, 0.1f, 0.1f, 1));
        for (int i = 0; i < nodes; ++i) {
            auto tile = std::make_unique<Tile>((i % 7) / 7.0f, (i % 5) / 5.0f, (i % 3) / 3.0f);
            tile->position(-kWidth / 2 + 16 + (i % 40) * 31.5f,
                           -kHeight / 2 + 16 + (i / 40) * 31.5f, 0);
            if (animated) {
                // A looping move with a bounce: the animation never ends.
                Animate* move = Animate::move(0, 6, 0, 1.0 + (i % 10) * 0.1);
                move->loop(true);
                move->bounce(1);
                tile->runAnimation(move);
            }
            scene->addNode(tile.get());
            tiles.push_back(std::move(tile));
        }
    }
    ~World() {
        tiles.clear();
        scene.reset();
    }
};

double medianMicros(const std::function<void(double)>& frame) {
    double t = 0;
    for (int i = 0; i < kWarmup; ++i) frame(t += 1.0 / 60);
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) frame(t += 1.0 / 60);
        std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        rounds.push_back(spent.count() / kFrames);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

// One full frame: projection, update and draw, and wait for the GPU.
double renderFrame(World& world) {
    return medianMicros([&](double t) {
        world.scene->view3D();
        world.scene->renderAtTime(t);
        world.scene->drawable()->finish();
    });
}

}  // namespace

int main() {
    World animated(kNodes, true);
    World still(kNodes, false);
    World empty(0, false);
    if (!animated.scene || !still.scene || !empty.scene) {
        std::fprintf(stderr, "no headless GL context\n");
        return 1;
    }
    animated.scene->context()->makeCurrent();
    std::printf("GL renderer: %s\n\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    double full = renderFrame(animated);
    double still_us = renderFrame(still);
    double empty_us = renderFrame(empty);
    // The animation work alone: what Node::updateAtTime does for every node.
    double updates = medianMicros([&](double t) {
        for (auto& tile : animated.tiles) tile->updateAtTime(t);
    });

    std::printf("%d nodes, %dx%d offscreen, median of %d rounds x %d frames\n", kNodes, kWidth,
                kHeight, kRounds, kFrames);
    std::printf("  frame, animated nodes     %9.1f us\n", full);
    std::printf("  frame, still nodes (ref)  %9.1f us   animated / still  %5.2f\n", still_us,
                full / still_us);
    std::printf("  frame, empty scene (ref)  %9.1f us   animated / empty  %5.2f\n", empty_us,
                full / empty_us);
    std::printf(
        "  animation updates alone   %9.1f us   share of frame    %5.1f %%  (%.2f us per node)\n",
        updates, 100 * updates / full, updates / kNodes);
    std::printf("  frame budget at 60 Hz     %9.1f us   frame / budget    %5.2f\n", 1e6 / 60,
                full / (1e6 / 60));
    return 0;
}
