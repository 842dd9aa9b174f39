// controlbar-bench: frame rate of image transitions in a viewer window with the control
// bar hidden, shown, and fading in and out all the time, on the real frame loop.
//
//   controlbar-bench <dir> [width height seconds]
//
// Writes two photo-sized pictures into <dir>, opens them in a window of the given
// size (default 1280x800), and pages back and forth for `seconds` (default 4) per
// condition, counting the frames the GL view presents and timing each one.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/host/orra_view.h"
#include "stage/view_node.h"
#include "viewer/app_delegate.h"
#include "viewer/control_bar.h"
#include "viewer/mura_window.h"

namespace {

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(200);
    }
}

bool writePhoto(const QString& path, QColor a, QColor b) {
    QImage img(3000, 2000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 3000, 2000);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.end();
    return img.save(path, "JPEG", 90);
}

// Counts paint events of the bar and everything inside it.
class PaintCounter : public QObject {
public:
    int paints = 0;
    void watch(QWidget* w) {
        w->installEventFilter(this);
        for (QWidget* c : w->findChildren<QWidget*>()) c->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct Result {
    double barPaints = 0;  // paint events of the bar's widgets per second
    double fps = 0;
    double p95Ms = 0;  // 95th percentile of the time between presented frames
    double worstMs = 0;
};

enum class Bar { Hidden, Shown, Fading };

Result measure(MuraWindow* w, Bar mode, int seconds) {
    ControlBar* bar = w->controlBar();
    if (bar) {
        bar->autoHideDelay(3600);  // the condition decides, not the timer
        if (mode == Bar::Hidden)
            bar->hide();
        else
            bar->show();
    }
    spin(600);
    PaintCounter counter;
    if (bar) counter.watch(bar);
    std::vector<double> gaps;
    QElapsedTimer clock;
    clock.start();
    double last = -1;
    auto conn = QObject::connect(w->view(), &orra::OrraView::frameShown, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        if (last >= 0) gaps.push_back(now - last);
        last = now;
    });
    QElapsedTimer t;
    t.start();
    int step = 0;
    qint64 nextStep = 0, nextFade = 0;
    bool fadeIn = false;
    while (t.elapsed() < seconds * 1000) {
        // A new transition every 0.45 s keeps one running all the time.
        if (t.elapsed() >= nextStep) {
            (step++ % 2 == 0) ? w->nextSlide() : w->prevSlide();
            nextStep += 450;
        }
        if (mode == Bar::Fading && bar && t.elapsed() >= nextFade) {
            fadeIn ? bar->show() : bar->hide();
            fadeIn = !fadeIn;
            nextFade += 450;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(200);
    }
    QObject::disconnect(conn);
    Result r;
    r.barPaints = counter.paints / (seconds * 1.0);
    if (gaps.empty()) return r;
    std::sort(gaps.begin(), gaps.end());
    r.fps = gaps.size() / (seconds * 1.0);
    r.p95Ms = gaps[gaps.size() * 95 / 100];
    r.worstMs = gaps.back();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    orra::OrraView::installDefaultFormat();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: controlbar-bench <dir> [width height seconds]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int width = argc > 3 ? std::atoi(argv[2]) : 1280;
    const int height = argc > 3 ? std::atoi(argv[3]) : 800;
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 4;
    QDir().mkpath(dir);
    if (!writePhoto(dir + "/a.jpg", QColor(250, 240, 220), QColor(255, 255, 255)) ||
        !writePhoto(dir + "/b.jpg", QColor(10, 20, 40), QColor(60, 70, 90)))
        return 1;

    AppDelegate delegate;
    MuraWindow* w = delegate.openWindowWithFiles({QFile::encodeName(dir + "/a.jpg").toStdString(),
                                                  QFile::encodeName(dir + "/b.jpg").toStdString()});
    w->resize(width, height);
    w->show();
    spin(1500);  // both pictures decoded
    if (!w->controlBar()) {
        std::fprintf(stderr, "controlbar-bench: the window has no control bar\n");
        return 1;
    }
    // Keep the frame loop awake as the pointer over the window does.
    w->mouseEntered();

    std::printf("window %dx%d, screen refresh %.0f Hz, %d s per condition, slide transitions\n",
                width, height, w->screen()->refreshRate(), seconds);
    const char* names[] = {"bar hidden", "bar shown", "bar fading in and out"};
    // The conditions take turns, three rounds, so that a busy machine weighs on all alike.
    double frames[3] = {0, 0, 0};
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 3; ++i) {
            const Result r = measure(w, static_cast<Bar>(i), seconds);
            frames[i] += r.fps;
            std::printf(
                "round %d  %-24s %6.1f frames/s   95%% within %6.1f ms   worst %6.1f ms   bar "
                "paints %5.1f/s\n",
                round + 1, names[i], r.fps, r.p95Ms, r.worstMs, r.barPaints);
        }
    // The bar is a child widget over the GL view: each frame the view presents repaints
    // the window region it covers, the bar included. Its whole paint, timed alone:
    {
        ControlBar* bar = w->controlBar();
        bar->show();
        spin(600);
        QImage target(bar->size() * bar->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(bar->devicePixelRatioF());
        const int n = 300;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i) {
            target.fill(Qt::transparent);
            QPainter p(&target);
            bar->render(&p);
        }
        const double ms = t.nsecsElapsed() / 1e6 / n;
        std::printf("one paint of the whole bar (%dx%d): %.3f ms = %.1f%% of a 60 Hz frame\n",
                    bar->width(), bar->height(), ms, ms / (1000.0 / 60) * 100);
    }
    for (int i = 0; i < 3; ++i)
        std::printf("mean  %-24s %6.1f frames/s\n", names[i], frames[i] / 3);
    if (frames[0] > 0)
        std::printf("ratio to bar hidden: shown %.3f, fading %.3f\n", frames[1] / frames[0],
                    frames[2] / frames[0]);
    return 0;
}
