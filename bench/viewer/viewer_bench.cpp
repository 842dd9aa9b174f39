// viewer-bench: fixtures and the paging-memory measure for the viewer benchmark.
//
//   viewer-bench images <dir>   writes the benchmark's images into <dir>:
//                               first.jpg (24 MP, orange), second.jpg (24 MP, teal) and
//                               pages/p000.jpg ... p199.jpg (12 MP each)
//   viewer-bench page <dir>     opens <dir> in a viewer window, pages through every
//                               image with the right arrow key, waiting for each to
//                               decode, and prints the peak resident memory
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/host/orra_view.h"
#include "engine/impl/sprite_node.h"
#include "stage/view_node.h"
#include "viewer/app_delegate.h"
#include "viewer/mura_window.h"

namespace {

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

bool writeJpeg(const QString& path, int w, int h, QColor color, int stripe) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QPainter p(&img);
    p.fillRect(0, h / 2 - 20, w, 40, QColor::fromHsv((stripe * 37) % 360, 200, 200));
    p.end();
    return img.save(path, "JPEG", 90);
}

int makeImages(const QString& dir) {
    QDir().mkpath(dir + "/pages");
    bool ok = writeJpeg(dir + "/first.jpg", 6000, 4000, QColor(0xff, 0x80, 0x00), 0) &&
              writeJpeg(dir + "/second.jpg", 6000, 4000, QColor(0x00, 0x80, 0x80), 1);
    for (int i = 0; i < 200 && ok; ++i)
        ok = writeJpeg(QString("%1/pages/p%2.jpg").arg(dir).arg(i, 3, 10, QChar('0')), 4000, 3000,
                       QColor::fromHsv((i * 53) % 360, 120, 230), i);
    return ok ? 0 : 1;
}

void spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

int page(const QString& dir) {
    AppDelegate delegate;
    QDir d(dir);
    const QStringList files = d.entryList({"*.jpg"}, QDir::Files, QDir::Name);
    if (files.isEmpty()) return 1;
    MuraWindow* w = delegate.openWindowWithFile(
        QFile::encodeName(d.filePath(files.front())).toStdString(), true);
    w->resize(1280, 800);
    const long baseKb = statusKb("VmRSS:");
    QElapsedTimer total;
    total.start();
    const int n = w->nodes()->count();
    for (int i = 0; i < n; ++i) {
        spinUntil(
            [w] {
                mosa::ViewNode* node = w->nodes()->nodeOfFile(w->currentFile());
                return node && node->originWidth() > 0;
            },
            10000);
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(w->view(), &right);
        spinUntil([] { return false; }, 20);  // let the slide draw a frame or two
    }
    std::printf("images %d\npaging_s %.2f\nrss_before_kb %ld\npeak_rss_kb %ld\n", n,
                total.elapsed() / 1000.0, baseKb, statusKb("VmHWM:"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    orra::OrraView::installDefaultFormat();
    QApplication app(argc, argv);
    QApplication::setApplicationName("mura-bench");
    if (argc == 3 && std::string(argv[1]) == "images") return makeImages(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "page") return page(argv[2]);
    std::fprintf(stderr, "usage: viewer-bench images|page <dir>\n");
    return 2;
}
