// Swipe recognition without a window: which reports a sequence of touchpad
// movements produces, and when a release counts as a flick.
#include "viewer/input/scroll_gesture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Recorder : ScrollGesture::Delegate {
    std::vector<std::string> log;
    double changedX = 0;
    void scrollBegan() override { log.push_back("began"); }
    void scrollChanged(double dx, double dy) override {
        changedX += dx;
        log.push_back("changed");
    }
    void scrollEnded(double dx, double dy) override {
        log.push_back("ended " + std::to_string(int(dx)) + " " + std::to_string(int(dy)));
    }
};

}  // namespace

TEST(ScrollGestureTest, DampsBySquareRoot) {
    EXPECT_DOUBLE_EQ(ScrollGesture::damp(16), 4);
    EXPECT_DOUBLE_EQ(ScrollGesture::damp(-100), -10);
    EXPECT_DOUBLE_EQ(ScrollGesture::damp(0), 0);
}

TEST(ScrollGestureTest, FirstMovementAnnouncesAndLaterOnesFollowTheFingers) {
    Recorder r;
    ScrollGesture g(&r);
    g.began(0);
    g.changed(-100, 0, true, 0.01);  // announces only
    g.changed(-16, 0, true, 0.02);
    g.changed(0, 0, true, 0.03);    // nothing moved: no report
    g.changed(16, 0, false, 0.04);  // the system's direction: turned round
    EXPECT_EQ(r.log, (std::vector<std::string>{"began", "changed", "changed"}));
    EXPECT_DOUBLE_EQ(r.changedX, -8);
    // Movements outside a gesture, and a lift before any movement, report nothing.
    ScrollGesture idle(&r);
    idle.changed(30, 0, true, 1);
    idle.began(2);
    idle.ended(2.1);
    idle.finish();
    EXPECT_EQ(r.log.size(), 3u);
}

TEST(ScrollGestureTest, ReleaseSpeedDecidesTheFlick) {
    struct Case {
        const char* what;
        std::vector<double> deltas;  // raw, one every `step` seconds after touching
        double step, lift;
        const char* ended;
    } cases[] = {
        // 90 points in 32 ms: about 47 per frame, damped to 6.
        {"quick short flick", {-30, -30, -30}, 0.008, 0.008, "ended -6 0"},
        // 2 points every 10 ms: 3.3 per frame, damped below 4.
        {"slow steady swipe", std::vector<double>(50, -2), 0.01, 0.01, "ended 0 0"},
        {"fingers rest before lifting", {-30, -30, -30}, 0.008, 0.2, "ended 0 0"},
        // Only the last 100 ms count: a fast start followed by a slow end is slow.
        {"fast then slow",
         {-200, -200, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         0.015,
         0.01,
         "ended 0 0"},
    };
    for (const Case& c : cases) {
        Recorder r;
        ScrollGesture g(&r);
        double t = 10;
        g.began(t);
        for (double d : c.deltas) g.changed(d, 0, true, t += c.step);
        g.ended(t + c.lift);
        EXPECT_TRUE(g.awaitsMomentum()) << c.what;
        g.finish();
        EXPECT_FALSE(g.awaitsMomentum()) << c.what;
        EXPECT_EQ(r.log.back(), c.ended) << c.what;
    }
}

TEST(ScrollGestureTest, PlatformMomentumIsTakenOnceAndOnlyAfterALift) {
    Recorder r;
    ScrollGesture g(&r);
    g.momentum(-100, 0, true);  // no gesture: consumed silently
    EXPECT_TRUE(r.log.empty());
    g.began(0);
    g.changed(-1, 0, true, 0.1);
    g.changed(-1, 0, true, 0.2);
    g.ended(0.5);
    g.momentum(0, 25, true);  // vertical flicks count too
    g.momentum(-100, 0, true);
    g.finish();
    EXPECT_EQ(r.log, (std::vector<std::string>{"began", "changed", "ended 0 5"}));
}
