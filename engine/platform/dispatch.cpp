#include "engine/platform/dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>
#include <deque>
#include <mutex>
#include <utility>

// Qt's pool hands a task to its thread through QMutex, a futex the thread
// sanitizer cannot see; these annotations tell it that posting a task happens
// before the task runs.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define ORRA_HANDOFF_RELEASE(p) __tsan_release(p)
#define ORRA_HANDOFF_ACQUIRE(p) __tsan_acquire(p)
#else
#define ORRA_HANDOFF_RELEASE(p) ((void)(p))
#define ORRA_HANDOFF_ACQUIRE(p) ((void)(p))
#endif

namespace orra {
namespace {

// A first-in, first-out list of functions guarded by its own mutex.
class FunctionQueue {
public:
    // Returns whether the queue was empty before.
    bool push(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        functions_.push_back(std::move(fn));
        return functions_.size() == 1;
    }
    std::function<void()> pop() {
        std::lock_guard lock(mutex_);
        if (functions_.empty()) return {};
        std::function<void()> fn = std::move(functions_.front());
        functions_.pop_front();
        return fn;
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> functions_;
};

FunctionQueue& mainQueue() {
    static FunctionQueue queue;
    return queue;
}

// Runs, on the main thread, every function queued when it is called. The
// call itself is queued by name, so Qt's event carries no data of ours.
class MainDrain : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void drain() {
        while (std::function<void()> fn = mainQueue().pop()) fn();
    }
};

}  // namespace

void dispatchMain(std::function<void()> fn) {
    if (!fn) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The drain object lives on the application's thread until the process ends.
    static MainDrain* drain = [app] {
        auto* d = new MainDrain;
        d->moveToThread(app->thread());
        return d;
    }();
    // One drain per batch: a drain already queued takes this function too.
    if (!mainQueue().push(std::move(fn))) return;
    QMetaObject::invokeMethod(drain, "drain", Qt::QueuedConnection);
}

namespace {

// One pool task and its function. The pool deletes it on its own thread
// once run.
class BackgroundTask : public QRunnable {
public:
    explicit BackgroundTask(std::function<void()> fn) : fn_(std::move(fn)) {}
    void run() override {
        ORRA_HANDOFF_ACQUIRE(this);
        std::function<void()> fn = std::move(fn_);
        fn();
    }

private:
    std::function<void()> fn_;
};

}  // namespace

void dispatchBackground(std::function<void()> fn, QThreadPool* pool) {
    if (!fn) return;
    if (!pool) pool = QThreadPool::globalInstance();
    auto* task = new BackgroundTask(std::move(fn));
    ORRA_HANDOFF_RELEASE(task);
    pool->start(task);
}

}  // namespace orra

#include "dispatch.moc"
