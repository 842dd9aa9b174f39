#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orra {

// A thread that calls a function once per display refresh.
//
// The callback runs on the link's own thread; it must do nothing but post work to
// the main thread. `stop()` blocks until the thread has left the callback, so after it
// returns the callback is not running and will not run again until `start()`.
class DisplayLink {
public:
    explicit DisplayLink(std::function<void()> callback);
    ~DisplayLink();

    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Refresh rate in Hz; takes effect at the next tick. Values <= 0 are ignored.
    void setRefreshRate(double hz);
    double refreshRate() const { return hz_.load(); }

    void start();
    void stop();
    bool isRunning() const { return running_.load(); }

private:
    void run();

    std::function<void()> callback_;
    std::atomic<double> hz_{60.0};
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace orra
