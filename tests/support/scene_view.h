#pragma once
// The node manager's view on a scene of a headless GL context, as the
// viewer's GL view provides it (tests that link mura_viewer).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

#include "engine/gl/context.h"
#include "engine/scene.h"
#include "tests/support/patience.h"
#include "viewer/node/node_manager.h"

namespace testsupport {

class SceneView : public NodeManager::View {
public:
    explicit SceneView(orra::Scene* scene) : scene_(scene) {}
    void makeContextCurrent() override { scene_->context()->makeCurrent(); }
    orra::Scene* scene() override { return scene_; }

private:
    orra::Scene* scene_;
};

// Runs the thread pool's decodes and the event loop until done() holds or
// the test runs out of patience; whether it holds.
template <typename F>
bool waitForDecodes(F done) {
    QDeadlineTimer deadline(kPatienceMs);
    while (!done() && !deadline.hasExpired()) {
        QThreadPool::globalInstance()->waitForDone(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

}  // namespace testsupport
