#pragma once

#include <functional>

class QThreadPool;

namespace orra {

// The two queues of the system: the main thread's and the default-priority
// background queue (the global thread pool).
//
// Work and its captured data cross threads only through these functions, and
// always under a standard mutex: the thread that runs a function sees
// everything the posting thread wrote before posting it. Qt's own queues hand
// nothing of ours over (they only carry a wake-up), so the hand-off is exact
// by construction and visible as such to ThreadSanitizer, whose view does not
// reach into the Qt libraries.

// Runs fn on the main thread from its event loop, in posting order. Any thread.
// Functions still queued when the application object is gone are dropped
// (destroyed on the thread that drops them).
void dispatchMain(std::function<void()> fn);

// Runs fn on a thread of pool, by default the global pool. Any thread.
void dispatchBackground(std::function<void()> fn, QThreadPool* pool = nullptr);

}  // namespace orra
