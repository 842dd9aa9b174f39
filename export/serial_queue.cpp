/*
 * Runs tasks in order on one worker thread. The worker lambda holds its own shared_ptr to State,
 * so the mutex, flag and deque outlive the SerialQueue when the destructor detaches the thread.
 * async appends under the mutex and wakes the worker; sync wraps the task in one that sets a local
 * flag, then blocks until that flag is set.
 */
#include "export/serial_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    bool stop = false;
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return state->stop || !state->tasks.empty(); });
                // Stop wins over pending tasks: once it is set, the worker exits without running
                // the rest.
                if (state->stop) return;
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
            }
            task();
        }
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
        state_->tasks.clear();
    }
    state_->changed.notify_all();
    // A thread cannot join itself; detached, the worker returns after the current task, at its
    // next stop check.
    if (isCurrent())
        thread_.detach();
    else
        thread_.join();
}

void SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stop) return;
        state_->tasks.push_back(std::move(task));
    }
    state_->changed.notify_all();
}

void SerialQueue::sync(const std::function<void()>& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    async([&] {
        task();
        std::lock_guard lock(m);
        finished = true;
        done.notify_all();
    });
    std::unique_lock lock(m);
    done.wait(lock, [&] { return finished; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
