/*
 * Drives the viewer windows the benchmarks time, waiting on conditions while the Qt event loop
 * keeps running. stepThrough opens a file and runs prepare, then uses waitUntil until the current
 * file's node has a nonzero origin width and followed holds. It then calls nextSlide once per
 * step, each only after the new image is attached, and finally times how long followed needs after
 * the last step.
 */
#include "bench/common/window_steps.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include "stage/view_node.h"
#include "viewer/app_delegate.h"
#include "viewer/mura_window.h"

namespace benchsupport {

bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // A condition that never holds ends the wait after 60000 ms instead of hanging the run.
        if (t.elapsed() > 60000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper middle: {1, 2, 3, 4} gives 3.
    return v[v.size() / 2];
}

StepRound stepThrough(AppDelegate& delegate, const std::string& first, const char* name,
                      const std::function<void(MuraWindow*)>& prepare,
                      const std::function<bool(MuraWindow*)>& followed) {
    MuraWindow* w = delegate.openWindowWithFile(first, true);
    w->resize(1280, 800);
    w->show();
    NodeManager* nodes = w->nodes();
    const auto attached = [nodes] {
        mosa::ViewNode* node = nodes->nodeOfFile(nodes->currentFile());
        return node && node->originWidth() > 0;
    };
    prepare(w);
    waitUntil([&] { return attached() && followed(w); });
    // The max with 1 keeps the division by steps on the return line away from zero; a one-image
    // list still steps once.
    const int steps = std::max(1, nodes->count() - 1);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < steps; ++i) {
        w->nextSlide();
        if (!waitUntil(attached)) std::fprintf(stderr, "%s: a step never showed\n", name);
    }
    const qint64 stepNs = t.nsecsElapsed();
    t.start();
    if (!waitUntil([&] { return followed(w); })) std::fprintf(stderr, "%s: it never caught up\n", name);
    const qint64 followNs = t.nsecsElapsed();
    w->close();
    QApplication::processEvents();
    // Nanoseconds become milliseconds: 900,000,000 ns over 3 steps gives 300 ms per step.
    return {stepNs / 1e6 / steps, followNs / 1e6};
}

}  // namespace benchsupport
