// input-bench: what a drop of many files and a drag over a long list cost the event
// loop, against the same with three files in the same run.
//
//   xvfb-run -a build/bench/input/input-bench [files]
//
// Prints, for 3 files and for `files` (2000 by default): the longest stall of the
// event loop while a drop opens them (a 1 ms timer's longest gap), and the mean time
// one mouse-move event of a drag takes to page the list.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "engine/host/orra_view.h"
#include "viewer/app_delegate.h"
#include "viewer/mura_window.h"

namespace {

struct Figures {
    double stallMs;
    double moveUs;
};

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

Figures measure(AppDelegate& delegate, const QString& folder, int count) {
    QDir().mkpath(folder);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(folder + "/00000.png");
    QList<QUrl> urls{QUrl::fromLocalFile(folder + "/00000.png")};
    for (int i = 1; i < count; ++i) {
        const QString name = QString("%1/%2.png").arg(folder).arg(i, 5, 10, QChar('0'));
        if (::link(QFile::encodeName(folder + "/00000.png"), QFile::encodeName(name)) != 0) break;
        urls.push_back(QUrl::fromLocalFile(name));
    }
    MuraWindow* w = delegate.openWindowWithFile(std::string(), false);
    w->resize(800, 600);
    w->show();
    spin(300);

    // The longest gap between ticks of a 1 ms timer while the drop is handled.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last) longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(1);
    spin(50);
    longest = 0;
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->view(), &enter);
    QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->view(), &drop);
    spin(400);
    ticker.stop();
    if (w->nodes()->count() != count)
        std::fprintf(stderr, "listed %d of %d\n", w->nodes()->count(), count);

    // A drag from the middle of the list, one move event at a time.
    w->showSlideAtIndex(count / 2);
    spin(200);
    QWidget* v = w->view();
    auto send = [v](QEvent::Type type, QPointF p, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(type, p, v->mapToGlobal(p), b, bs, Qt::NoModifier);
        QApplication::sendEvent(v, &e);
    };
    send(QEvent::MouseButtonPress, {700, 300}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {700, 300}, Qt::NoButton, Qt::LeftButton);
    const int moves = 200;
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= moves; ++i)
        send(QEvent::MouseMove, {700.0 - i, 300}, Qt::NoButton, Qt::LeftButton);
    const double moveUs = t.nsecsElapsed() / 1000.0 / moves;
    send(QEvent::MouseButtonRelease, {500, 300}, Qt::LeftButton, Qt::NoButton);
    spin(100);
    w->close();
    spin(100);
    return {longest / 1e6, moveUs};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    orra::OrraView::installDefaultFormat();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int many = argc > 1 ? std::max(3, std::atoi(argv[1])) : 2000;
    QTemporaryDir dir;
    // Preferences go to the temporary folder, never to the user's.
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
    AppDelegate delegate;
    const Figures few = measure(delegate, dir.path() + "/few", 3);
    const Figures lots = measure(delegate, dir.path() + "/many", many);
    std::printf("%-28s %12s %12s\n", "", "3 files",
                QString("%1 files").arg(many).toUtf8().constData());
    std::printf("%-28s %12.1f %12.1f  (x%.1f)\n", "drop: longest stall (ms)", few.stallMs,
                lots.stallMs, lots.stallMs / std::max(few.stallMs, 1e-3));
    std::printf("%-28s %12.1f %12.1f  (x%.1f)\n", "drag: per move event (us)", few.moveUs,
                lots.moveUs, lots.moveUs / std::max(few.moveUs, 1e-3));
    return 0;
}
