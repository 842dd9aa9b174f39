// Per-frame cost of the animator: a scene of nodes, each with a move, a fade
// and an absolute scale running, updated frame after frame. The reference is
// the same per-frame effect written straight into the nodes (the least any
// animation system has to do); the ratio is the animator's overhead for its
// base reset, outside-change carrying and callbacks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/animate.h"
#include "engine/animate_opacity.h"
#include "engine/animate_position.h"
#include "engine/animate_scale.h"
#include "engine/animator.h"
#include "engine/node.h"
#include "engine/timing.h"

namespace {

using namespace orra;

constexpr double kFrame = 1.0 / 60;
constexpr double kDuration = 1e6;  // never ends during a run

void countUpdates(const Animate& a, void* count) {
    if (a.state() == AnimateStateDidUpdate) ++*static_cast<long*>(count);
}

std::vector<std::unique_ptr<Node>> animatedScene(int nodes, long* updates) {
    std::vector<std::unique_ptr<Node>> scene;
    for (int i = 0; i < nodes; ++i) {
        auto node = std::make_unique<Node>();
        Animate* anims[] = {Animate::move(100, 0, 0, kDuration), Animate::hide(kDuration),
                            Animate::scaleTo(Vector3(2, 2, 2))};
        for (Animate* a : anims) {
            a->duration(kDuration);
            a->callback(countUpdates, updates);
            node->runAnimation(a);
        }
        scene.push_back(std::move(node));
    }
    return scene;
}

void BM_Animator(benchmark::State& state) {
    long updates = 0;
    auto scene = animatedScene(static_cast<int>(state.range(0)), &updates);
    double t = 0;
    for (auto _ : state) {
        for (auto& node : scene) node->updateAtTime(t);
        t += kFrame;
    }
    state.counters["nodes"] = static_cast<double>(scene.size());
    state.counters["updates"] = static_cast<double>(updates);
}

void BM_DirectReference(benchmark::State& state) {
    std::vector<std::unique_ptr<Node>> scene;
    for (int i = 0; i < state.range(0); ++i) scene.push_back(std::make_unique<Node>());
    long updates = 0;
    double t = 0;
    for (auto _ : state) {
        const float v = static_cast<float>(TimingFuncEaseOut(t / kDuration));
        for (auto& node : scene) {
            node->position(Vector3::slerp(Vector3(), Vector3(100, 0, 0), v));
            node->opacity(1 - v);
            node->scaleTo(Vector3::slerp(node->scale(), Vector3(2, 2, 2), v));
            updates += 3;
        }
        benchmark::DoNotOptimize(scene.front()->matrix());
        t += kFrame;
    }
    state.counters["nodes"] = static_cast<double>(scene.size());
    state.counters["updates"] = static_cast<double>(updates);
}

BENCHMARK(BM_Animator)->Arg(100)->Arg(1000);
BENCHMARK(BM_DirectReference)->Arg(100)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
    std::printf(
        "memory: Animator %zu bytes, AnimatePosition %zu, AnimateOpacity %zu, "
        "AnimateScale %zu, Node %zu\n",
        sizeof(Animator), sizeof(AnimatePosition), sizeof(AnimateOpacity), sizeof(AnimateScale),
        sizeof(Node));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
