// gallery-strip-bench: stepping through a folder of photos in a viewer window
// without the filmstrip (the reference) and with it.
//
//   gallery-strip-bench <dir> [count rounds]
//
// Writes count (default 60) 2000x1500 JPEGs into <dir>, opens the first in a
// 1280x800 window and steps to the last, each step as soon as the new current
// image is attached. Rounds alternate between the two conditions, each
// opening the folder afresh and starting from an empty thumbnail cache. With
// the strip, it also times how long after the last step the strip's current
// cell shows its thumbnail. Prints ms per step (medians) and the ratio.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "engine/host/orra_view.h"
#include "stage/view_node.h"
#include "viewer/app_delegate.h"
#include "viewer/mura_window.h"

namespace {

bool writePhoto(const QString& path, int i) {
    QImage img(2000, 1500, QImage::Format_RGB32);
    QPainter p(&img);
    QRadialGradient g(QPointF(1000, 750), 1200);
    g.setColorAt(0, QColor::fromHsv(i * 41 % 360, 160, 230));
    g.setColorAt(1, QColor::fromHsv(i * 67 % 360, 220, 50));
    p.fillRect(img.rect(), g);
    p.end();
    return img.save(path, "JPEG", 88);
}

// Runs the event loop until done() holds; false after a minute.
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Round {
    double stepMs = 0;   // per step, until the new current image is attached
    double stripMs = 0;  // after the last step, until the strip's cell shows its thumbnail
};

Round steps(AppDelegate& delegate, const std::string& first, bool strip) {
    MuraWindow* w = delegate.openWindowWithFile(first, true);
    w->resize(1280, 800);
    w->show();
    NodeManager* nodes = w->nodes();
    const auto attached = [nodes] {
        mosa::ViewNode* node = nodes->nodeOfFile(nodes->currentFile());
        return node && node->originWidth() > 0;
    };
    const auto stripCaughtUp = [w, nodes, strip] {
        return !strip || (w->filmstrip() && w->filmstrip()->cellShowsThumbnail(nodes->currentIndex()));
    };
    if (strip != w->filmstripAction()->isChecked()) w->toggleFilmstrip();
    runUntil([&] { return attached() && stripCaughtUp(); });
    const int count = nodes->count() - 1;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        w->nextSlide();
        if (!runUntil(attached)) std::fprintf(stderr, "gallery-strip-bench: a step never showed\n");
    }
    const qint64 stepNs = t.nsecsElapsed();
    t.start();
    if (!runUntil(stripCaughtUp)) std::fprintf(stderr, "gallery-strip-bench: the strip never caught up\n");
    const qint64 stripNs = t.nsecsElapsed();
    w->close();
    QApplication::processEvents();
    return {stepNs / 1e6 / count, stripNs / 1e6};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gallery-strip-bench <dir> [count rounds]\n");
        return 2;
    }
    const int count = argc > 2 ? std::max(2, std::atoi(argv[2])) : 60;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    // Windows share one GL context, as mura's own start sets them up.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    orra::OrraView::installDefaultFormat();
    QApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        const QString path = dir + QString::asprintf("/photo%03d.jpg", i);
        if (!QFile::exists(path) && !writePhoto(path, i)) return 1;
    }
    const std::string first = QFile::encodeName(dir + "/photo000.jpg").toStdString();
    AppDelegate delegate;
    std::vector<double> without, with, caughtUp;
    for (int r = -1; r < rounds; ++r) {
        // Each round makes its thumbnails anew: the strip's real cost.
        QTemporaryDir cache;
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
        const double off = steps(delegate, first, false).stepMs;
        const Round on = steps(delegate, first, true);
        if (r < 0) continue;  // warm-up: page cache, plugins, the kit
        without.push_back(off);
        with.push_back(on.stepMs);
        caughtUp.push_back(on.stripMs);
    }
    const double offMs = median(without), onMs = median(with);
    std::printf("%d photos, %d rounds (medians, ms per step until the image shows): strip off %.1f, "
                "strip on %.1f, ratio %.2f; after the last step the strip shows its thumbnail within %.1f ms\n",
                count, rounds, offMs, onMs, onMs / offMs, median(caughtUp));
    return 0;
}
