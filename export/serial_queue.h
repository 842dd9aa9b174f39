#pragma once

#include <functional>
#include <memory>
#include <thread>

// One worker thread that runs queued tasks in order, one at a time. The export
// renders with a GL context that stays current on this one thread for the whole
// export. Deleting the queue from one of its own tasks lets the thread finish
// on its own; from any other thread it waits for the running task and drops the
// rest.
class SerialQueue {
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);
    // Runs the task on the queue and waits for it (runs it at once from a task).
    void sync(const std::function<void()>& task);
    // Whether the calling thread is the queue's.
    bool isCurrent() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};
