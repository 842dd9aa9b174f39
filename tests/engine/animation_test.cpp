/*
 * Tests the engine's animation layer end to end: the timing curves, held in global function
 * variables that Animate reads when it is built; the values that each Animate factory produces at
 * half and full progress; and the Animator a node owns, driven only through Node::updateAtTime.
 * That Animator applies a node's animations in list order, carries changes made from outside into
 * the base the animations start from, and keeps non-disposable animations for rendering at any
 * time. It also copes with callbacks that edit its list in the middle of a frame. Recorder logs
 * every state a callback sees, so each test can compare the exact sequence it expects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/animate.h"
#include "engine/animate_opacity.h"
#include "engine/animate_position.h"
#include "engine/animate_rotation.h"
#include "engine/animate_scale.h"
#include "engine/animate_size.h"
#include "engine/animator.h"
#include "engine/node.h"
#include "engine/timing.h"

namespace orra {
namespace {

// Tolerance for float positions, opacities and matrix entries, which are compared after
// interpolation and so are not exact.
constexpr float kEps = 1e-3f;

// Records every state an animation's callback sees, and can act on the node
// at a chosen state (as the viewer's callbacks do).
struct Recorder {
    std::vector<int> states;
    std::function<void(const Animate&)> onState;

    // Registered by attach with the Recorder as the user pointer; the state is stored before
    // onState runs, so within onState states.back() is the state being reported.
    static void callback(const Animate& a, void* self) {
        auto* r = static_cast<Recorder*>(self);
        r->states.push_back(a.state());
        if (r->onState) r->onState(a);
    }
    void attach(Animate* a) { a->callback(&Recorder::callback, this); }
    int count(int state) const {
        int n = 0;
        for (int s : states) n += s == state;
        return n;
    }
};

// Makes the progress equal to the elapsed fraction, so a 1 s animation checked at 0.5 s sits
// exactly halfway; the animation is returned so the call can be nested inside runAnimation.
Animate* linear(Animate* a, double duration) {
    a->timingFunc(TimingFuncLinear);
    a->duration(duration);
    return a;
}

// ---------------------------------------------------------------- timing

TEST(TimingFunc, Values) {
    struct Row {
        const char* name;
        TimingFunc f;
        double t, expected;
    } rows[] = {
        {"None", TimingFuncNone, 0.3, 1},
        {"None", TimingFuncNone, 0, 1},
        {"Linear", TimingFuncLinear, 0.3, 0.3},
        {"EaseIn", TimingFuncEaseIn, 0.5, 0.25},
        {"EaseOut", TimingFuncEaseOut, 0.5, 0.75},
        {"EaseOut", TimingFuncEaseOut, 1, 1},
        {"EaseInOut", TimingFuncEaseInOut, 0.25, 0.125},
        {"EaseInOut", TimingFuncEaseInOut, 0.5, 0.5},
        {"EaseInOut", TimingFuncEaseInOut, 0.75, 0.875},
        {"Loop", TimingFuncLoop, 0.5, 1},
        {"Loop", TimingFuncLoop, 1, 0},
        {"Swing", TimingFuncSwing, 0.25, 1},
        {"Swing", TimingFuncSwing, 0.75, -1},
        {"Swing", TimingFuncSwing, 0.5, 0},
    };
    // Each curve is called directly: EaseIn squares t (0.5 gives 0.25), EaseOut mirrors it (0.5
    // gives 0.75), and EaseInOut gives 0.125 at 0.25.
    for (const Row& r : rows) {
        EXPECT_NEAR(r.f(r.t), r.expected, 1e-6) << r.name << "(" << r.t << ")";
    }
}

TEST(TimingFunc, CompositesFollowAReplacedEaseIn) {
    // EaseOut and EaseInOut are built on whatever TimingFuncEaseIn holds when they are called, so
    // with it made linear both give back t. The global is restored before the checks so that later
    // tests see the real curve.
    TimingFunc saved = TimingFuncEaseIn;
    TimingFuncEaseIn = TimingFuncLinear;
    double out = TimingFuncEaseOut(0.3);
    double inOut = TimingFuncEaseInOut(0.2);
    TimingFuncEaseIn = saved;
    EXPECT_NEAR(out, 0.3, 1e-12);
    EXPECT_NEAR(inOut, 0.2, 1e-12);
}

TEST(Animate, DefaultsAreReadFromTheCurveVariables) {
    std::unique_ptr<Animate> a(Animate::move(1, 0, 0, 0));
    EXPECT_EQ(a->state(), AnimateStateNone);
    EXPECT_EQ(a->beginTime(), Animate::kNotSet);
    EXPECT_EQ(a->duration(), 0);
    EXPECT_EQ(a->repeats(), 0);
    EXPECT_EQ(a->bounce(), 0);
    EXPECT_TRUE(a->disposable());
    EXPECT_NEAR(a->timing(0.5), 0.75, 1e-12);  // EaseOut

    // b is built while EaseOut holds the EaseIn curve, so it gives 0.25 at 0.5 even after the
    // global is restored; the curve is captured when the animation is created.
    TimingFunc saved = TimingFuncEaseOut;
    TimingFuncEaseOut = TimingFuncEaseIn;
    std::unique_ptr<Animate> b(Animate::hide(1));
    TimingFuncEaseOut = saved;
    EXPECT_NEAR(b->timing(0.5), 0.25, 1e-12);

    // loop is only a shorthand for repeats: true stores -1, false stores 0.
    a->loop(true);
    EXPECT_EQ(a->repeats(), -1);
    a->loop(false);
    EXPECT_EQ(a->repeats(), 0);
}

TEST(Animate, BouncingProgress) {
    struct Row {
        int bounce;
        TimingFunc accelate;
        double x, expected;
    } rows[] = {
        // One reversal: out over the first half, back over the second.
        {1, TimingFuncNone, 0.25, 0.5},
        {1, TimingFuncNone, 0.5, 1},
        {1, TimingFuncNone, 0.75, 0.5},
        {1, TimingFuncNone, 1, 0},
        // Two reversals: out, back, out; the run ends at the target.
        {2, TimingFuncNone, 1.0 / 6, 0.5},
        {2, TimingFuncNone, 2.0 / 6, 1},
        {2, TimingFuncNone, 0.5, 0.5},
        {2, TimingFuncNone, 0.75, 0.25},
        {2, TimingFuncNone, 1, 1},
        // Three reversals in two cycles; a linear accelate gives the first
        // cycle half the amplitude of the second.
        {3, TimingFuncLinear, 0.25, 0.5},
        {3, TimingFuncLinear, 0.75, 1},
        {3, TimingFuncLinear, 0.125, 0.25},
        // No bounce, or a nonsensical negative count: plain easing.
        {0, TimingFuncNone, 0.3, 0.3},
        {-2, TimingFuncNone, 0.3, 0.3},
    };
    // With bounce 2 the run has three legs of a third each: x = 0.5 lies halfway through the
    // return leg (0.5), and x = 0.75 lies a quarter into the last outward leg (0.25). With bounce
    // 3 there are four legs of 0.25, and the linear accelate scales the first cycle down to half.
    for (const Row& r : rows) {
        std::unique_ptr<Animate> a(Animate::move(1, 0, 0, 1));
        a->timingFunc(TimingFuncLinear);
        a->bounce(r.bounce);
        a->accelateFunc(r.accelate);
        EXPECT_NEAR(a->timing(r.x), r.expected, 1e-4) << "bounce " << r.bounce << " x " << r.x;
    }
}

TEST(Animate, BouncingWithAFlatLegCurveStaysFinite) {
    // TimingFuncNone is 1 at every t in the table above, so each leg's curve is flat; the result
    // must still stay finite at both ends and in between.
    std::unique_ptr<Animate> a(Animate::move(1, 0, 0, 1));
    a->bounce(2);
    a->bounceFunc(TimingFuncNone);
    for (double x : {0.0, 0.3, 1.0}) EXPECT_TRUE(std::isfinite(a->timing(x))) << x;
}

// ---------------------------------------------------------------- kinds

TEST(Animate, EachKindAtHalfAndFullProgress) {
    struct Row {
        const char* name;
        std::function<Animate*()> make;
        std::function<void(Node&)> setup;
        std::function<std::vector<float>(const Node&)> probe;
        std::vector<float> half, full;
    } rows[] = {
        {"move",
         [] { return Animate::move(100, 0, 0, 1); },
         [](Node& n) { n.rotateZ(90); },  // moves along the node's own x axis
         [](const Node& n) {
             return std::vector<float>{n.x(), n.y()};
         },
         {0, 50},
         {0, 100}},
        {"position",
         [] { return Animate::position(100, 40, 0, 1); },
         [](Node& n) { n.position(20, 0, 0); },
         [](const Node& n) {
             return std::vector<float>{n.x(), n.y()};
         },
         {60, 20},
         {100, 40}},
        {"rotate about vector",
         [] { return Animate::rotate(90, Vector3(0, 0, 1)); },
         [](Node&) {},
         [](const Node& n) {
             return std::vector<float>{n.matrix()[0], n.matrix()[1]};
         },
         {std::sqrt(0.5f), std::sqrt(0.5f)},
         {0, 1}},
        {"rotate about axis",
         [] { return Animate::rotate(180, Axis(Point3(10, 0, 0), Vector3(0, 0, 1))); },
         [](Node&) {},
         [](const Node& n) {
             return std::vector<float>{n.x(), n.y()};
         },
         {10, -10},
         {20, 0}},
        {"rotation",
         [] { return Animate::rotation(Quaternion(90, Vector3(0, 0, 1))); },
         [](Node& n) { n.scale(2); },  // the scale survives the new orientation
         [](const Node& n) {
             return std::vector<float>{n.matrix()[0], n.matrix()[1]};
         },
         {std::sqrt(2.0f), std::sqrt(2.0f)},
         {0, 2}},
        {"scale",
         [] { return Animate::scale(3); },
         [](Node& n) { n.scale(2); },
         [](const Node& n) {
             return std::vector<float>{n.scale().x, n.scale().z};
         },
         {4, 4},
         {6, 6}},
        {"scaleTo",
         [] { return Animate::scaleTo(Vector3(3, 1, 1)); },
         [](Node& n) { n.scale(2); },
         [](const Node& n) {
             return std::vector<float>{n.scale().x, n.scale().y};
         },
         {2.5f, 1.5f},
         {3, 1}},
        {"size",
         [] { return Animate::size(20, 30, 0); },
         [](Node& n) { n.size(10, 10, 4); },
         [](const Node& n) {
             return std::vector<float>{n.width(), n.height(), n.depth()};
         },
         {15, 20, 2},
         {20, 30, 0}},
        {"opacity",
         [] { return Animate::opacity(0.2, 1); },
         [](Node& n) { n.opacity(1); },
         [](const Node& n) { return std::vector<float>{n.opacity()}; },
         {0.6f},
         {0.2f}},
        {"show",
         [] { return Animate::show(1); },
         [](Node& n) { n.hide(); },
         [](const Node& n) { return std::vector<float>{n.opacity()}; },
         {0.5f},
         {1}},
    };
    // The update at 0 fixes the begin time, 0.5 is halfway and 1 is the end. The animations are
    // disposable by default, so the node must have none left afterwards.
    for (const Row& r : rows) {
        Node node;
        r.setup(node);
        node.runAnimation(linear(r.make(), 1));
        node.updateAtTime(0);
        node.updateAtTime(0.5);
        std::vector<float> half = r.probe(node);
        node.updateAtTime(1);
        std::vector<float> full = r.probe(node);
        ASSERT_EQ(half.size(), r.half.size()) << r.name;
        for (size_t i = 0; i < half.size(); ++i) {
            EXPECT_NEAR(half[i], r.half[i], kEps) << r.name << " half [" << i << "]";
            EXPECT_NEAR(full[i], r.full[i], kEps) << r.name << " full [" << i << "]";
        }
        EXPECT_FALSE(node.hasAnimations()) << r.name;
    }
}

TEST(Animate, FactoriesMakeTheirKinds) {
    // The Vector3 overload of move keeps its arguments as given: the target is the vector itself
    // and the duration is 2.
    std::unique_ptr<Animate> move(Animate::move(Vector3(1, 2, 3), 2));
    auto* p = dynamic_cast<AnimatePosition*>(move.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind(), AnimatePosition::Move);
    EXPECT_EQ(p->target(), Vector3(1, 2, 3));
    EXPECT_EQ(move->duration(), 2);

    std::unique_ptr<Animate> scale(Animate::scale(2));
    auto* s = dynamic_cast<AnimateScale*>(scale.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind(), AnimateScale::Relative);
    EXPECT_EQ(s->target(), Vector3(2, 2, 2));

    std::unique_ptr<Animate> hide(Animate::hide(0.4));
    auto* o = dynamic_cast<AnimateOpacity*>(hide.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->target(), 0.0f);
    EXPECT_EQ(hide->duration(), 0.4);
}

// ---------------------------------------------------------------- animator

TEST(Animator, MoveEndsAndLeavesItsEffect) {
    Node node;
    Animate* a = linear(Animate::move(100, 0, 0, 1), 1);
    node.runAnimation(a);
    // beginTime is unset until the first update, which takes its time as the start, so progress is
    // 0 at t = 10. At t = 12, after the end, the move stays applied.
    node.updateAtTime(10);  // begins here
    EXPECT_EQ(a->beginTime(), 10);
    EXPECT_NEAR(node.x(), 0, kEps);
    node.updateAtTime(10.5);
    EXPECT_NEAR(node.x(), 50, kEps);
    node.updateAtTime(11);
    EXPECT_NEAR(node.x(), 100, kEps);
    EXPECT_FALSE(node.hasAnimations());
    node.updateAtTime(12);
    EXPECT_NEAR(node.x(), 100, kEps);
}

TEST(Animator, AnimationsComposeInListOrder) {
    // Two absolute positions: the later one starts from where the earlier
    // one put the node, and wins at the end.
    Node node;
    // At 0.5 the first position takes x from 0 to 50, and the second then runs halfway from (50,
    // 0) to (0, 200): x 25, y 100.
    node.runAnimation(linear(Animate::position(100, 0, 0, 1), 1));
    node.runAnimation(linear(Animate::position(0, 200, 0, 1), 1));
    node.updateAtTime(0);
    node.updateAtTime(0.5);
    EXPECT_NEAR(node.x(), 25, kEps);
    EXPECT_NEAR(node.y(), 100, kEps);
    node.updateAtTime(1);
    EXPECT_NEAR(node.x(), 0, kEps);
    EXPECT_NEAR(node.y(), 200, kEps);
    EXPECT_FALSE(node.hasAnimations());

    // A move, a fade and a scale of different lengths at once.
    Node other;
    // At t = 1 the 2 s scale from 1 to 3 is halfway, giving 2, and the 2 s fade is at 0.5.
    other.runAnimation(linear(Animate::move(40, 0, 0, 1), 1));
    other.runAnimation(linear(Animate::hide(2), 2));
    other.runAnimation(linear(Animate::scaleTo(Vector3(3, 3, 3)), 2));
    other.updateAtTime(0);
    other.updateAtTime(1);
    EXPECT_NEAR(other.x(), 40, kEps);
    EXPECT_NEAR(other.opacity(), 0.5f, kEps);
    EXPECT_NEAR(other.scale().x, 2, kEps);
    EXPECT_TRUE(other.hasAnimations());
    other.updateAtTime(2);
    EXPECT_NEAR(other.x(), 40, kEps);  // the ended move stays folded in
    EXPECT_NEAR(other.opacity(), 0, kEps);
    EXPECT_NEAR(other.scale().x, 3, kEps);
    EXPECT_FALSE(other.hasAnimations());
}

TEST(Animator, OutsideChangesAreCarriedIntoTheBase) {
    Node node;
    node.runAnimation(linear(Animate::move(100, 0, 0, 1), 1));
    node.updateAtTime(0);
    node.updateAtTime(0.5);
    ASSERT_NEAR(node.x(), 50, kEps);
    // The drag changes x from 50 to 0, so the base moves to -50. At 0.75 the move adds 75 to it,
    // giving 25, and at the end it adds 100, giving 50. The y and the opacity set from outside are
    // kept.
    node.position(0, 30, 0);  // the user drags the node
    node.opacity(0.5f);
    node.updateAtTime(0.75);
    EXPECT_NEAR(node.x(), 25, kEps);
    EXPECT_NEAR(node.y(), 30, kEps);
    EXPECT_NEAR(node.opacity(), 0.5f, kEps);
    node.updateAtTime(1);
    EXPECT_NEAR(node.x(), 50, kEps);
    EXPECT_NEAR(node.y(), 30, kEps);

    // An absolute animation follows a start that moves while it runs.
    Node dragged;
    dragged.runAnimation(linear(Animate::position(100, 0, 0, 1), 1));
    dragged.updateAtTime(0);
    dragged.updateAtTime(0.5);
    ASSERT_NEAR(dragged.x(), 50, kEps);
    dragged.x(-50);  // base moves from 0 to -100
    dragged.updateAtTime(0.5);
    EXPECT_NEAR(dragged.x(), 0, kEps);
}

TEST(Animator, PauseAndResume) {
    Node node;
    node.runAnimation(linear(Animate::move(100, 0, 0, 1), 1));
    // The steps 0, 0.25 and 0.5 are exact in binary, so the loop reaches 0.5 and ends there.
    for (double t = 0; t <= 0.5; t += 0.25) node.updateAtTime(t);
    ASSERT_NEAR(node.x(), 50, kEps);
    node.stopAnimation();
    EXPECT_FALSE(node.isAnimating());
    // The paused span from 0.5 to 2.5 does not count toward the animation's time. After resuming,
    // 2.75 is progress 0.75 and 3 is the end.
    for (double t = 0.75; t <= 2.5; t += 0.25) node.updateAtTime(t);
    EXPECT_NEAR(node.x(), 50, kEps);
    EXPECT_FALSE(node.toggleAnimation());  // was paused, now runs
    EXPECT_TRUE(node.isAnimating());
    node.updateAtTime(2.75);
    EXPECT_NEAR(node.x(), 75, kEps);
    EXPECT_TRUE(node.hasAnimations());
    node.updateAtTime(3);  // two seconds later than planned
    EXPECT_NEAR(node.x(), 100, kEps);
    EXPECT_FALSE(node.hasAnimations());
}

TEST(Animator, ZeroOrNegativeDurationCompletesOnTheFirstUpdate) {
    // Zero, negative and NaN durations all count as finished at once: the first update applies the
    // whole move, and the callback sees the same four states each time.
    for (double duration : {0.0, -1.0, std::nan("")}) {
        Recorder rec;
        Node node;
        Animate* a = Animate::move(10, 0, 0, duration);
        rec.attach(a);
        node.runAnimation(a);
        node.updateAtTime(5);
        EXPECT_NEAR(node.x(), 10, kEps) << duration;
        EXPECT_FALSE(node.hasAnimations()) << duration;
        EXPECT_EQ(rec.states, (std::vector<int>{1, 2, 3, 5})) << duration;
    }
}

TEST(Animator, BouncingRuns) {
    struct Row {
        int bounce;
        std::vector<float> xs;  // at 0.25, 0.5, 0.75, 1
    } rows[] = {
        {1, {50, 100, 50, 0}},
        {2, {75, 50, 25, 100}},
    };
    // With bounce 2 the 1 s run has legs of a third of a second each. At 0.25 the progress is 0.75
    // (x 75), at 0.5 it is 0.5, at 0.75 it is 0.25, and the run ends at 100.
    for (const Row& r : rows) {
        Node node;
        Animate* a = linear(Animate::move(100, 0, 0, 1), 1);
        a->bounce(r.bounce);
        node.runAnimation(a);
        node.updateAtTime(0);
        for (int i = 0; i < 4; ++i) {
            node.updateAtTime(0.25 * (i + 1));
            EXPECT_NEAR(node.x(), r.xs[i], 1e-2) << "bounce " << r.bounce << " step " << i;
        }
        EXPECT_FALSE(node.hasAnimations());
    }
}

TEST(Animator, RepeatsAndLoops) {
    // repeats(2): three runs, each restarting at the first update after the
    // previous end, then the animation ends and leaves its effect.
    Recorder rec;
    Node node;
    Animate* a = linear(Animate::move(100, 0, 0, 1), 1);
    a->repeats(2);
    rec.attach(a);
    node.runAnimation(a);
    std::vector<float> xs;
    // Updates come every 0.5 s. A run that ends at t = 1 restarts only at 1.5, and its move starts
    // again from x 0 rather than adding to the 100 already reached.
    for (double t = 0; t <= 5; t += 0.5) {
        node.updateAtTime(t);
        xs.push_back(node.x());
    }
    EXPECT_EQ(rec.count(AnimateStateBegin), 3);
    EXPECT_EQ(rec.count(AnimateStateEnd), 3);
    EXPECT_FALSE(node.hasAnimations());
    // Run 1 at 0-1, run 2 at 1.5-2.5, run 3 at 3-4; after it the move stays.
    std::vector<float> expected = {0, 50, 100, 0, 50, 100, 0, 50, 100, 100, 100};
    ASSERT_EQ(xs.size(), expected.size());
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], expected[i], kEps) << i;

    Recorder loops;
    Node looping;
    Animate* l = linear(Animate::move(100, 0, 0, 1), 1);
    l->loop(true);
    loops.attach(l);
    looping.runAnimation(l);
    // Each run starts 1.5 s after the one before (0, 1.5, 3 …) and ends 1 s after its start. The
    // ends at 1 + 1.5k up to t = 20 give k = 0 to 12, so 13 ends.
    for (double t = 0; t <= 20; t += 0.5) looping.updateAtTime(t);
    EXPECT_TRUE(looping.hasAnimations());
    EXPECT_EQ(loops.count(AnimateStateEnd), 13);  // a run every 1.5 s
    EXPECT_EQ(l->repeats(), -1);
}

TEST(Animator, CallbackSeesEveryStateInOrder) {
    struct Row {
        const char* name;
        bool disposable;
        int repeats;
        std::vector<int> states;
    } rows[] = {
        {"disposable", true, 0, {1, 2, 3, 2, 3, 2, 3, 5}},
        {"kept", false, 0, {1, 2, 3, 2, 3, 2, 3, 5, 0, 1, 2, 3, 5, 0}},
        {"repeated once", true, 1, {1, 2, 3, 2, 3, 2, 3, 5, 0, 1, 2, 3}},
    };
    for (const Row& r : rows) {
        Recorder rec;
        Node node;
        Animate* a = linear(Animate::move(1, 0, 0, 1), 1);
        a->disposable(r.disposable);
        a->repeats(r.repeats);
        rec.attach(a);
        node.runAnimation(a);
        // The animation ends at t = 1, so the update at 1.5 shows what each row does next. The
        // kept animation is not deleted but starts another run. The repeated one begins its second
        // run there.
        for (double t : {0.0, 0.5, 1.0, 1.5}) node.updateAtTime(t);
        EXPECT_EQ(rec.states, r.states) << r.name;
        // A non-disposable animation is still in the node's list after it ends, so the row removes
        // it before the node goes out of scope.
        if (!r.disposable) node.removeAnimation(a);
    }
}

TEST(Animator, NonDisposableAnimationsRenderAtAnyTime) {
    // An export-style timeline: a slide in and a fade out at fixed times,
    // rendered out of order.
    Node node;
    node.position(200, 0, 0);
    // The slide runs from x 200 to 0 between t 2 and 3, and the fade from 1 to 0 between 4 and 5.
    // Their begin times are fixed, so the order of the updates does not matter.
    Animate* in = linear(Animate::position(0, 0, 0, 0), 1);
    in->beginTime(2);
    in->disposable(false);
    Animate* out = linear(Animate::hide(0), 1);
    out->beginTime(4);
    out->disposable(false);
    node.runAnimation(in);
    node.runAnimation(out);

    struct Row {
        double t;
        float x, opacity;
    } rows[] = {
        {5.5, 0, 0}, {1, 200, 1}, {2.5, 100, 1}, {4.5, 0, 0.5}, {0, 200, 1}, {3, 0, 1},
    };
    // Each row must give the same values whatever came before it. t = 0 and t = 1 lie before both
    // begin times and show the start state; 5.5 lies after both ends.
    for (const Row& r : rows) {
        node.updateAtTime(r.t);
        EXPECT_NEAR(node.x(), r.x, kEps) << "t " << r.t;
        EXPECT_NEAR(node.opacity(), r.opacity, kEps) << "t " << r.t;
    }
    EXPECT_EQ(node.animator()->animationCount(), 2);

    // Rendering the timeline many times does not wear its start state.
    Node turned;
    turned.rotateZ(33);
    turned.scale(1.7f);
    const Matrix4 start = turned.matrix();
    Animate* spin = linear(Animate::rotate(90, Vector3(0, 0, 1)), 1);
    spin->beginTime(1);
    spin->disposable(false);
    turned.runAnimation(spin);
    // The times cycle through 0, 1 and 2: before the begin, at its start and at its end. EXPECT_EQ
    // compares exactly, so 2000 renders must leave no drift at all in the matrix.
    for (int i = 0; i < 2000; ++i) turned.updateAtTime(i % 3);
    turned.updateAtTime(0);
    EXPECT_EQ(turned.matrix(), start);
}

TEST(Animator, RemovingCancelsUnlessEnded) {
    Recorder running;
    Node node;
    Animate* a = linear(Animate::move(100, 0, 0, 1), 1);
    running.attach(a);
    node.runAnimation(a);
    node.updateAtTime(0);
    node.updateAtTime(0.5);
    node.removeAnimation(a);
    EXPECT_EQ(running.states.back(), AnimateStateCancel);
    EXPECT_FALSE(node.hasAnimations());

    // An ended animation the caller still holds: removing deletes it
    // without a cancel.
    Recorder ended;
    Node other;
    Animate* e = Animate::move(1, 0, 0, 0);
    ended.attach(e);
    // A duration of 0 ends the animation at its first update, as in the zero-duration test above.
    e->updateAtTime(0, &other);
    ASSERT_TRUE(e->isEnded());
    other.removeAnimation(e);
    EXPECT_EQ(ended.count(AnimateStateCancel), 0);

    // removeAllAnimations cancels every pending one.
    Recorder all;
    Node many;
    for (int i = 0; i < 3; ++i) {
        Animate* m = Animate::move(1, 0, 0, 1);
        all.attach(m);
        many.runAnimation(m);
    }
    // All three had never been updated, yet each is still cancelled, so the recorder sees one
    // cancel per animation.
    many.removeAllAnimations();
    EXPECT_EQ(all.states, (std::vector<int>{4, 4, 4}));
    EXPECT_FALSE(many.hasAnimations());
}

TEST(Animator, DestroyingANodeWithSubnodesAndAnimations) {
    Recorder rec;
    auto parent = std::make_unique<Node>();
    Node child1, child2;
    parent->addSubnode(&child1);
    parent->addSubnode(&child2);
    for (Node* n : {parent.get(), &child1}) {
        Animate* a = Animate::move(10, 0, 0, 1);
        rec.attach(a);
        n->runAnimation(a);
    }
    parent->updateAtTime(0);
    // rec is attached to both animations, yet only four states are logged. The parent's update
    // never reached the child's animation, and destroying the parent cancelled only its own
    // animation.
    parent.reset();

    EXPECT_EQ(rec.states, (std::vector<int>{1, 2, 3, 4}));  // the parent's, cancelled
    EXPECT_EQ(child1.parent(), nullptr);
    EXPECT_EQ(child2.parent(), nullptr);
    // The child's own animation lives on.
    child1.updateAtTime(0);
    child1.updateAtTime(1);
    EXPECT_NEAR(child1.x(), 10, kEps);
    EXPECT_FALSE(child1.hasAnimations());
}

TEST(Animator, CallbacksMayChangeTheListWhileItIsApplied) {
    struct Row {
        const char* name;
        // Acts on the node from the first animation's callback.
        std::function<void(Node&, Animate*, Animate*)> act;
        int triggerState;
        // The two moves add 100 and 10. A result of 110 means both reached their end in the t = 1
        // frame, while 100 or 0 shows which one the action kept from being applied.
        float x;         // after the frame at t = 1
        bool remaining;  // animations left after it
        int lastState;   // the last state the first animation's callback saw
    } rows[] = {
        // The running animation removes itself: cancelled where it stands,
        // deleted once it has returned, and the second still applies.
        {"remove self", [](Node& n, Animate* self, Animate*) { n.removeAnimation(self); },
         AnimateStateDidUpdate, 110, false, AnimateStateCancel},
        {"remove the next", [](Node& n, Animate*, Animate* next) { n.removeAnimation(next); },
         AnimateStateDidUpdate, 100, false, AnimateStateEnd},
        {"remove all", [](Node& n, Animate*, Animate*) { n.removeAllAnimations(); },
         AnimateStateWillUpdate, 0, false, AnimateStateCancel},
        // A follow-up animation started when the first ends, as a rotation's
        // end re-centres the image.
        {"run another at the end",
         [](Node& n, Animate*, Animate*) { n.runAnimation(Animate::move(0, 5, 0, 1)); },
         AnimateStateEnd, 110, true, AnimateStateEnd},
        // A nested update of the same node is ignored; the frame completes.
        {"update again", [](Node& n, Animate*, Animate*) { n.updateAtTime(5); },
         AnimateStateWillUpdate, 110, false, AnimateStateEnd},
    };
    for (const Row& r : rows) {
        Recorder rec;
        Node node;
        Animate* first = linear(Animate::move(100, 0, 0, 1), 1);
        Animate* second = linear(Animate::move(10, 0, 0, 1), 1);
        bool fired = false;
        rec.onState = [&](const Animate& a) {
            if (a.state() == r.triggerState && !fired) {
                fired = true;
                r.act(node, first, second);
            }
        };
        node.runAnimation(first);
        node.runAnimation(second);
        node.updateAtTime(0);
        // Attached only after the frame at t = 0, so both the trigger and the recorded states come
        // from the frame at t = 1 alone.
        rec.attach(first);
        node.updateAtTime(1);
        EXPECT_TRUE(fired) << r.name;
        EXPECT_NEAR(node.x(), r.x, kEps) << r.name;
        EXPECT_EQ(node.hasAnimations(), r.remaining) << r.name;
        EXPECT_EQ(rec.states.back(), r.lastState) << r.name;
    }
}

TEST(Animator, RefusesAnimationsItCannotOwn) {
    Node a, b;
    // Null is ignored by both calls.
    a.runAnimation(nullptr);
    a.removeAnimation(nullptr);
    EXPECT_FALSE(a.hasAnimations());

    Animate* m = Animate::move(1, 0, 0, 1);
    a.runAnimation(m);
    // A second run of the same animation adds nothing, and a node other than its owner can neither
    // take it nor delete it; the move still ends on a at x 1.
    a.runAnimation(m);  // already there
    b.runAnimation(m);  // owned by a
    EXPECT_EQ(a.animator()->animationCount(), 1);
    EXPECT_FALSE(b.hasAnimations());
    b.removeAnimation(m);  // not b's to delete
    EXPECT_EQ(a.animator()->animationCount(), 1);
    a.updateAtTime(0);
    a.updateAtTime(1);
    EXPECT_NEAR(a.x(), 1, kEps);
}

TEST(Animator, FreshAnimatorRunsWithItsClockAtTheTimesItIsFed) {
    Node node;
    // isAnimating is false until animator() is first called and true after that. The animator's
    // time is simply the last time the node was fed.
    EXPECT_FALSE(node.isAnimating());
    Animator* animator = node.animator();
    EXPECT_TRUE(node.isAnimating());
    EXPECT_EQ(animator->node(), &node);
    node.updateAtTime(7.5);
    EXPECT_DOUBLE_EQ(animator->time(), 7.5);
}

}  // namespace
}  // namespace orra
