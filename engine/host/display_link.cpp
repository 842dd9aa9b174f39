#include "engine/host/display_link.h"

#include <chrono>

namespace orra {

DisplayLink::DisplayLink(std::function<void()> callback) : callback_(std::move(callback)) {}

DisplayLink::~DisplayLink() { stop(); }

void DisplayLink::setRefreshRate(double hz) {
    if (hz > 0) hz_.store(hz);
}

void DisplayLink::start() {
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] { run(); });
}

void DisplayLink::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_.exchange(false)) return;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DisplayLink::run() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_.load()) {
        // Ticks keep a fixed cadence: a late tick does not shift the ones after it,
        // and a tick missed by more than a period is skipped rather than bunched up.
        const auto period = std::chrono::duration_cast<clock::duration>(
            std::chrono::duration<double>(1.0 / hz_.load()));
        next += period;
        const auto now = clock::now();
        if (next < now) next = now + period;
        if (wake_.wait_until(lock, next, [this] { return !running_.load(); })) break;
        lock.unlock();
        callback_();
        lock.lock();
    }
}

}  // namespace orra
