/*
 * Drives Clock through scripted runs of ticks, speed changes, pauses, stops and direct time
 * settings, checking the reported time after every step. The traces show the rules: the first tick
 * after creation or after a stop only records a reference and adds nothing, and each later tick
 * adds the tick difference times the speed. Ticks during a pause add nothing but still move the
 * reference, and a stop zeroes the time.
 */
#include "engine/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orra {
namespace {

// One scripted run of a clock: each step acts, then the time is read.
enum class Op { Update, Speed, Pause, Start, Stop, SetTime };
// arg feeds Update, Speed and SetTime and is ignored by the other ops; expected is the time()
// reading required right after the op.
struct Step {
    Op op;
    double arg;
    double expected;
};

void runScript(Clock& clock, std::initializer_list<Step> script) {
    // Counts steps from zero so a failing expectation names the step it came from.
    int row = 0;
    for (const Step& s : script) {
        switch (s.op) {
            case Op::Update:
                clock.update(s.arg);
                break;
            case Op::Speed:
                // speed() takes a float; the scripted speeds 2 and 0.5 are exact in float, so the
                // cast loses nothing.
                clock.speed(static_cast<float>(s.arg));
                break;
            case Op::Pause:
                clock.pause();
                break;
            case Op::Start:
                clock.start();
                break;
            case Op::Stop:
                clock.stop();
                break;
            case Op::SetTime:
                clock.time(s.arg);
                break;
        }
        // EXPECT_DOUBLE_EQ compares within four ULPs rather than bit for bit.
        EXPECT_DOUBLE_EQ(clock.time(), s.expected) << "step " << row;
        ++row;
    }
}

TEST(Clock, StartsRunningWithNoTickAndSpeedOne) {
    Clock clock;
    EXPECT_TRUE(clock.isRunning());
    EXPECT_FALSE(clock.isPaused());
    EXPECT_FALSE(clock.isStopped());
    EXPECT_EQ(clock.speed(), 1.0f);
    EXPECT_EQ(clock.time(), 0.0);
}

TEST(Clock, SpeedPauseStopAndRestart) {
    Clock clock;
    // Trace: 10 sets the reference, 12 adds 2, 13 adds 1 x 2 = 2, and 21 adds (21 - 20) x 2 = 2
    // because the paused tick at 20 moved the reference; after stop and start, tick 30 only sets a
    // new reference.
    runScript(clock, {
                         {Op::Update, 10, 0},
                         {Op::Update, 12, 2},
                         {Op::Speed, 2, 2},  // no jump
                         {Op::Update, 13, 4},
                         {Op::Pause, 0, 4},
                         {Op::Update, 20, 4},  // stands still while paused
                         {Op::Start, 0, 4},
                         {Op::Update, 21, 6},
                         {Op::Stop, 0, 0},
                         {Op::Update, 25, 0},  // a stopped clock ignores ticks
                         {Op::Start, 0, 0},
                         {Op::Update, 30, 0},
                         {Op::Update, 31, 2},  // the speed of 2 still applies
                     });
    EXPECT_TRUE(clock.isRunning());
}

TEST(Clock, SetTimeTakesEffectAtOnceAndTicksCountOnFromIt) {
    Clock running;
    // 100 only sets the reference; after setting 5, tick 102.5 adds 1.5 to give 6.5, then at speed
    // 0.5 tick 104.5 adds 2 x 0.5 = 1.
    runScript(running, {{Op::Update, 100, 0},
                        {Op::Update, 101, 1},
                        {Op::SetTime, 5, 5},
                        {Op::Update, 102.5, 6.5},
                        {Op::Speed, 0.5, 6.5},
                        {Op::Update, 104.5, 7.5}});

    // Before any tick: the offset holds from the first tick on instead of
    // being measured against the no-tick marker.
    Clock fresh;
    runScript(fresh, {{Op::SetTime, 5, 5}, {Op::Update, 50, 5}, {Op::Update, 51, 6}});

    Clock paused;
    // The tick at 9 during the pause becomes the reference, so resuming and ticking at 10 adds
    // only 1 to the set time of 3.
    runScript(paused, {{Op::Update, 1, 0},
                       {Op::Pause, 0, 0},
                       {Op::SetTime, 3, 3},
                       {Op::Update, 9, 3},
                       {Op::Start, 0, 3},
                       {Op::Update, 10, 4}});
}

TEST(Clock, UnusableSpeedsAreIgnored) {
    // Zero, infinity and NaN are each rejected: the speed stays 1 and the ticks 1, 3, 4 give 0 + 2
    // + 1 = 3.
    for (float bad :
         {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        Clock clock;
        clock.update(1);
        clock.update(3);
        clock.speed(bad);
        clock.update(4);
        EXPECT_EQ(clock.speed(), 1.0f) << bad;
        EXPECT_DOUBLE_EQ(clock.time(), 3) << bad;
    }
}

}  // namespace
}  // namespace orra
