/*
 * Writes the monotonic time, in milliseconds, at which each start-up phase was first marked to the
 * file named by MURA_STARTUP_TRACE. One lazily made Trace holds the open file and the names
 * already written, under one mutex.
 */
#include "engine/util/startup_trace.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace orra::startup_trace {

namespace {

struct Trace {
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::set<std::string> seen;
};

// Null when tracing is off; opened on first use.
Trace* trace() {
    // Runs once and thread-safely. An unset or empty variable, or a failed open, leaves tracing
    // off for the rest of the process.
    static Trace* const t = []() -> Trace* {
        const char* path = std::getenv("MURA_STARTUP_TRACE");
        if (!path || !*path) return nullptr;
        std::FILE* f = std::fopen(path, "a");
        if (!f) return nullptr;
        auto* made = new Trace();  // lives until exit: marks may come from any thread then
        made->file = f;
        return made;
    }();
    return t;
}

}  // namespace

bool enabled() { return trace() != nullptr; }

void mark(const char* phase) {
    Trace* t = trace();
    if (!t) return;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double ms = double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    std::lock_guard<std::mutex> lock(t->mutex);
    // Only a phase's first mark is written; repeats return here.
    if (!t->seen.insert(phase).second) return;
    std::fprintf(t->file, "%s %.3f\n", phase, ms);
    std::fflush(t->file);
}

bool marked(const char* phase) {
    Trace* t = trace();
    if (!t) return false;
    std::lock_guard<std::mutex> lock(t->mutex);
    return t->seen.count(phase) > 0;
}

}  // namespace orra::startup_trace
