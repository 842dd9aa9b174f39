#pragma once

namespace orra {

// A time base that turns wall-clock seconds, fed through update(), into scene
// seconds with a speed factor. It can be paused (time stands still while it is
// fed) and stopped (time reads 0 and restarts from the next tick).
// Not thread-safe: used by the one thread that feeds it.
class Clock {
public:
    static constexpr double kNoTick = 999999999;

    enum State { Paused = 1, Stopped = 2, Running = 3 };

    // Running, no tick seen yet, speed 1.
    Clock() = default;

    // Scene seconds since the first tick, scaled by the speed; 0 before the
    // first tick and after stop().
    double time() const;
    // Makes time() read t now; later ticks count on from t.
    void time(double t);

    float speed() const { return speed_; }
    // Changes the speed without a jump in time(). A speed of 0 or one that is
    // not finite cannot keep that promise and is ignored.
    void speed(float s);

    // Feeds wall-clock seconds.
    void update(double now);

    void start() { state_ = Running; }
    void pause() { state_ = Paused; }
    // Stops and forgets the ticks: time() reads 0 until the next tick.
    void stop();

    bool isRunning() const { return state_ == Running; }
    bool isPaused() const { return state_ == Paused; }
    bool isStopped() const { return state_ == Stopped; }

private:
    int state_ = Running;
    double firstTick_ = kNoTick;
    double lastTick_ = kNoTick;
    float speed_ = 1;
};

}  // namespace orra
