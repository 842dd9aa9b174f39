// stepping-bench: what opening a folder and stepping through it cost the node
// manager on the main thread, for folders of 1,000 to 100,000 images, on a
// headless GL scene. Decodes run on the thread pool as in the viewer and are
// waited for outside the timed part.
//
//   stepping-bench <scratch dir>
//
// Prints, per folder size: open_ms (listing, sorting, creating the nodes and
// asking for the first images) and step_us (median main-thread cost of one
// step, over 200 steps) and close_ms (deleting the nodes), so growth with the
// folder size shows as a ratio.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/scene.h"
#include "viewer/node/node_manager.h"

namespace {

class Window : public NodeManager::Window {
public:
    QSizeF viewportSize() const override { return QSizeF(1280, 800); }
    float padding() const override { return 50; }
    void updateTitle() override {}
};

class View : public NodeManager::View {
public:
    explicit View(orra::Scene* scene) : scene_(scene) {}
    void makeContextCurrent() override { scene_->context()->makeCurrent(); }
    orra::Scene* scene() override { return scene_; }

private:
    orra::Scene* scene_;
};

void settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: stepping-bench <scratch dir>\n");
        return 2;
    }
    const QString root = argv[1];
    QDir().mkpath(root);
    const QString photo = root + "/photo.jpg";
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(photo, "JPEG", 85)) return 1;

    orra::Context* context = orra::Context::create();
    if (!context) {
        std::fprintf(stderr, "no headless GL context\n");
        return 1;
    }
    std::unique_ptr<orra::Scene> scene(
        orra::Scene::createWith(context, orra::Drawable::create(2, 2, 0)));
    Window window;
    View view(scene.get());

    std::printf("%8s %10s %10s %10s\n", "files", "open_ms", "step_us", "close_ms");
    for (int n : {1000, 5000, 20000, 100000}) {
        // A folder of n links to one photo (a copy per folder: a file takes at
        // most 65,000 links): listing and sorting are real, the disk holds one image.
        const QString dir = QString("%1/f%2").arg(root).arg(n);
        if (!QDir(dir).exists()) {
            QDir().mkpath(dir);
            for (int i = 0; i < n; ++i) {
                const QString copy = QString("%1/photo%2_%3.jpg").arg(root).arg(n).arg(i / 50000);
                if (i % 50000 == 0) QFile::copy(photo, copy);
                if (::link(
                        QFile::encodeName(copy).constData(),
                        QFile::encodeName(QString("%1/IMG_%2.jpg").arg(dir).arg(i)).constData()) !=
                    0)
                    return 1;
            }
        }
        auto owned = std::make_unique<NodeManager>(&window, &view);
        NodeManager& manager = *owned;
        const std::string start =
            QFile::encodeName(QString("%1/IMG_%2.jpg").arg(dir).arg(n / 2)).toStdString();
        QElapsedTimer t;
        t.start();
        manager.addFile(start);
        const double openMs = t.nsecsElapsed() / 1e6;
        settle();
        std::vector<double> steps;
        for (int s = 0; s < 200; ++s) {
            t.restart();
            manager.seekToNext();
            steps.push_back(t.nsecsElapsed() / 1e3);
            settle();  // decodes and attaches, outside the timed part
        }
        std::nth_element(steps.begin(), steps.begin() + 100, steps.end());
        t.restart();
        owned.reset();
        const double closeMs = t.nsecsElapsed() / 1e6;
        std::printf("%8d %10.1f %10.1f %10.1f\n", n, openMs, steps[100], closeMs);
        std::fflush(stdout);
        context->makeCurrent();
    }
    return 0;
}
