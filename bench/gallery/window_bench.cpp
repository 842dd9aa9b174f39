// gallery-window-bench: the grid and the filmstrip in a 1280x800 viewer
// window, drawn by the backend this machine would choose (MURA_RENDERER=gl
// for GL; raster otherwise).
//
//   gallery-window-bench strip <dir> [count rounds]
//     Writes count (default 60) 2000x1500 JPEGs into <dir>, opens the first
//     and steps to the last, each step as soon as the new current image is
//     attached, without the filmstrip (the reference) and with it. Rounds
//     alternate between the two, each opening the folder afresh with an
//     empty thumbnail cache. Also times how long after the last step the
//     strip's current cell shows its thumbnail. Prints ms per step (medians)
//     and the ratio.
//   gallery-window-bench grid <dir> [count rounds]
//     Fills <dir> with count (default 100,000) links to one small JPEG and
//     opens the middle one. Times Enter to the first frame on screen with the
//     grid at the current image, and, with the thumbnail cache warm, to the
//     first frame on screen with every visible cell's thumbnail; then scrolls
//     down as fast as frames come (a touchpad's pixel deltas, one event a
//     frame) and counts frames a second; prints the resident memory.
#include <QApplication>
#include <QDir>
#include <QWheelEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "bench/common/window_steps.h"
#include "engine/backend.h"
#include "engine/host/orra_view.h"
#include "stage/view_node.h"
#include "viewer/app_delegate.h"
#include "viewer/mura_window.h"

namespace {

using benchsupport::median;
using benchsupport::waitUntil;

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

// One pass through the folder with the strip shown or not.
benchsupport::StepRound steps(AppDelegate& delegate, const std::string& first, bool strip) {
    return benchsupport::stepThrough(
        delegate, first, "gallery-window-bench",
        [strip](MuraWindow* w) {
            if (strip != w->filmstripAction()->isChecked()) w->toggleFilmstrip();
        },
        [strip](MuraWindow* w) {
            const int current = w->nodes()->currentIndex();
            return !strip || (w->filmstrip() && w->filmstrip()->cellShowsThumbnail(current));
        });
}

// The resident and peak resident memory of this process, MB.
std::pair<double, double> residentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    double rss = 0, hwm = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) hwm = std::atof(line.c_str() + 6) / 1024;
    }
    return {rss, hwm};
}

// CPU seconds the calling thread has used.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Presses Enter in w and returns the ms until the first frame on screen for
// which done() holds; *cpuMs, the main thread's CPU time over that span.
double enterUntil(MuraWindow* w, const std::function<bool()>& done, double* cpuMs) {
    bool shown = false;
    const QMetaObject::Connection c =
        QObject::connect(w->view(), &orra::OrraView::frameShown, [&] { shown = shown || done(); });
    QElapsedTimer t;
    t.start();
    const double cpu0 = threadCpuSeconds();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w->view(), &press);
    if (!waitUntil([&] { return shown; })) std::fprintf(stderr, "gallery-window-bench: the grid never showed\n");
    const double ms = t.nsecsElapsed() / 1e6;
    *cpuMs = (threadCpuSeconds() - cpu0) * 1000;
    QObject::disconnect(c);
    return ms;
}

bool allVisibleShown(MuraWindow* w) {
    const GalleryGrid* grid = w->grid();
    if (!grid || !grid->isShown()) return false;
    const auto [first, end] = grid->layout().visibleRange(grid->scroll(), 0);
    for (int i = first; i < end; ++i)
        if (!grid->cellShowsThumbnail(i)) return false;
    return end > first;
}

int gridBench(AppDelegate& delegate, const QString& dir, int count, int rounds) {
    QDir().mkpath(dir);
    // A file system allows so many links to one file (ext4: 65,000): each
    // block of names links to a copy of its own.
    constexpr int kLinksPerFile = 50000;
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(QColor(90, 140, 200));
    for (int i = 0; i < count; ++i) {
        const QString name = dir + QString::asprintf("/p%06d.jpg", i);
        if (QFile::exists(name)) continue;
        const QString source = dir + QString::asprintf("/p%06d.jpg", i - i % kLinksPerFile);
        const bool made = i % kLinksPerFile == 0
                              ? img.save(name, "JPEG", 85)
                              : ::link(QFile::encodeName(source).constData(), QFile::encodeName(name).constData()) == 0;
        if (!made) {
            std::fprintf(stderr, "gallery-window-bench: cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    const std::string middle = QFile::encodeName(dir + QString::asprintf("/p%06d.jpg", count / 2)).toStdString();
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    std::vector<double> open, warm, openCpu, warmCpu;
    double cpu = 0;
    for (int r = 0; r < rounds; ++r) {
        MuraWindow* w = delegate.openWindowWithFile(middle, true);
        w->resize(1280, 800);
        w->show();
        NodeManager* nodes = w->nodes();
        waitUntil([&] {
            mosa::ViewNode* node = nodes->current();
            return node && node->originWidth() > 0;
        });
        // Cold: until the grid stands at the current image.
        open.push_back(enterUntil(w, [w, nodes] {
            return w->isGridShown() && w->grid()->selected() == nodes->currentIndex() && w->grid()->cellCount() > 0;
        }, &cpu));
        openCpu.push_back(cpu);
        waitUntil([w] { return allVisibleShown(w); });  // the cache fills
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w->view(), &escape);
        w->close();
        QApplication::processEvents();
        // Warm: a new window (nothing in memory), thumbnails from the cache on disk.
        w = delegate.openWindowWithFile(middle, true);
        w->resize(1280, 800);
        w->show();
        nodes = w->nodes();
        waitUntil([&] {
            mosa::ViewNode* node = nodes->current();
            return node && node->originWidth() > 0;
        });
        warm.push_back(enterUntil(w, [w] { return allVisibleShown(w); }, &cpu));
        warmCpu.push_back(cpu);
        if (r + 1 < rounds) {
            w->close();
            QApplication::processEvents();
            continue;
        }
        // Scrolling: one touchpad step of 40 points each time a frame reaches the screen.
        int frames = 0;
        const QPointF at(640, 400);
        const float from = w->grid()->scroll();
        QElapsedTimer t;
        const QMetaObject::Connection c = QObject::connect(w->view(), &orra::OrraView::frameShown, [&] {
            ++frames;
            QWheelEvent e(at, w->view()->mapToGlobal(at), QPoint(0, -40), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::ScrollUpdate, false);
            QApplication::sendEvent(w->view(), &e);
        });
        QWheelEvent first(at, w->view()->mapToGlobal(at), QPoint(0, -40), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::ScrollBegin, false);
        t.start();
        const double cpu0 = threadCpuSeconds();
        QApplication::sendEvent(w->view(), &first);
        waitUntil([&] { return t.elapsed() >= 5000; });
        QObject::disconnect(c);
        const double seconds = t.nsecsElapsed() / 1e9;
        // The main thread's own work a frame: the rate it could keep with a core to itself.
        const double cpuMs = (threadCpuSeconds() - cpu0) * 1000 / std::max(1, frames);
        const float scrolled = w->grid()->scroll() - from;
        const auto [rss, hwm] = residentMb();
        std::printf("%d files: grid at the current image on screen %.1f ms after Enter (median of %d; main thread "
                    "CPU %.1f ms); warm cache, every visible thumbnail on screen %.1f ms after Enter (main thread "
                    "CPU %.1f ms); scrolling %.1f frames/s "
                    "(%d frames in %.1f s, %.0f px; main thread %.1f ms of CPU a frame, %.0f frames/s with a core of its own); "
                    "resident %.1f MB, peak %.1f MB\n",
                    count, median(open), rounds, median(openCpu), median(warm), median(warmCpu), frames / seconds, frames, seconds, scrolled, cpuMs,
                    1000 / cpuMs, rss, hwm);
        w->close();
        QApplication::processEvents();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "strip") != 0 && std::strcmp(argv[1], "grid") != 0)) {
        std::fprintf(stderr, "usage: gallery-window-bench strip|grid <dir> [count rounds]\n");
        return 2;
    }
    const bool grid = std::strcmp(argv[1], "grid") == 0;
    const int count = argc > 3 ? std::max(2, std::atoi(argv[3])) : grid ? 100000 : 60;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const char* renderer = std::getenv("MURA_RENDERER");
    if (renderer && std::strcmp(renderer, "gl") == 0) {
        // Windows share one GL context, as mura's own start sets them up.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        orra::OrraView::installDefaultFormat();
    } else {
        orra::setPreferredBackend(orra::Backend::Raster);
    }
    QApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    AppDelegate delegate;
    if (grid) return gridBench(delegate, dir, count, rounds);
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        const QString path = dir + QString::asprintf("/photo%03d.jpg", i);
        if (!QFile::exists(path) && !writePhoto(path, i)) return 1;
    }
    const std::string first = QFile::encodeName(dir + "/photo000.jpg").toStdString();
    std::vector<double> without, with, caughtUp;
    for (int r = -1; r < rounds; ++r) {
        // Each round makes its thumbnails anew: the strip's real cost.
        QTemporaryDir cache;
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
        const double off = steps(delegate, first, false).stepMs;
        const benchsupport::StepRound on = steps(delegate, first, true);
        if (r < 0) continue;  // warm-up: page cache, plugins, the kit
        without.push_back(off);
        with.push_back(on.stepMs);
        caughtUp.push_back(on.followMs);
    }
    const double offMs = median(without), onMs = median(with);
    std::printf("%d photos, %d rounds (medians, ms per step until the image shows): strip off %.1f, "
                "strip on %.1f, ratio %.2f; after the last step the strip shows its thumbnail within %.1f ms\n",
                count, rounds, offMs, onMs, onMs / offMs, median(caughtUp));
    return 0;
}
