// mura-shot: runs the viewer on the given paths, steps through the first images the
// way a user would with the right arrow key, and writes a screenshot of the window.
// Used by scripts/run.sh on machines without a display (under Xvfb).
//
//   mura-shot [--bar] [--popup preferences|help|about|menu] <screenshot.png> <path>...
//
// With --bar the control bar is shown in the screenshot, with the pointer resting on
// its zoom-in button. With --popup the screenshot is of that window or of the View
// menu instead, opened over the viewer.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QThread>
#include <cstdio>
#include <string>

#include "engine/host/orra_view.h"
#include "kit/view/iimage.h"
#include "viewer/about_window.h"
#include "viewer/app_delegate.h"
#include "viewer/control_bar.h"
#include "viewer/mura_window.h"

namespace {

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    orra::OrraView::installDefaultFormat();
    QApplication app(argc, argv);
    QApplication::setApplicationName("mura");
    const bool withBar = argc > 1 && std::string(argv[1]) == "--bar";
    if (withBar) {
        --argc;
        ++argv;
    }
    QString popup;
    if (argc > 2 && std::string(argv[1]) == "--popup") {
        popup = QString::fromLocal8Bit(argv[2]);
        argc -= 2;
        argv += 2;
    }
    const QStringList popups = {"", "preferences", "help", "about", "menu"};
    if (argc < 3 || !popups.contains(popup)) {
        std::fprintf(stderr,
                     "usage: mura-shot [--bar] [--popup preferences|help|about|menu] "
                     "<screenshot.png> <path>...\n");
        return 2;
    }
    AppDelegate delegate;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) paths.push_back(argv[i]);
    delegate.applicationOpenFiles(paths);
    if (delegate.muraWindows().empty()) return 1;
    MuraWindow* window = delegate.muraWindows().front();
    window->resize(1024, 640);
    spin(1500);
    for (int i = 0; i < 2; ++i) {
        std::printf("%s\n", qPrintable(window->windowTitle()));
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(window->view(), &right);
        spin(1200);
    }
    std::printf("%s\n", qPrintable(window->windowTitle()));
    if (withBar && window->controlBar()) {
        ControlBar* bar = window->controlBar();
        bar->autoHideDelay(60);
        bar->show();
        spin(600);
        if (IImage* plus = bar->icon("plus")) {
            // Hovered, as under the pointer.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(plus, &enter);
            spin(100);
        }
    }
    QWidget* target = window;
    if (popup == "preferences") {
        delegate.onPreferences();
        target = delegate.preferenceWindow();
    } else if (popup == "about") {
        delegate.onAbout();
        target = delegate.aboutWindow();
    } else if (popup == "help") {
        delegate.onHelpMuraHelp();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == QLatin1String("Mura Help")) target = top;
    } else if (popup == "menu") {
        if (auto* menu = window->findChild<QMenu*>(QStringLiteral("menuView"))) {
            menu->popup(window->mapToGlobal(QPoint(60, 0)));
            target = menu;
        }
    }
    spin(400);
    const QImage shot = target->grab().toImage();
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "mura-shot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
