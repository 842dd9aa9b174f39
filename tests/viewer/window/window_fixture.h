#pragma once
// A viewer in a real window with a scene clock the test drives: frames are rendered
// at chosen scene times, so transitions can be checked at their start, middle and end.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <memory>
#include <string>

#include "engine/impl/sprite_node.h"
#include "stage/view_node.h"
#include "tests/support/gl_required.h"
#include "tests/support/patience.h"
#include "viewer/app_delegate.h"
#include "viewer/mura_window.h"

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Preferences and caches go to the temporary folder, never to the user's.
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (dir.path() + "/cache").toLocal8Bit());
        qputenv("HOME", dir.path().toLocal8Bit());
        QApplication::setApplicationName("mura-test");
        // Only the GL surface needs a context; probing for one would load the driver.
        if (orra::preferredBackend() == orra::Backend::Gl && needsGl()) {
            QOpenGLContext probe;
            probe.setShareContext(QOpenGLContext::globalShareContext());
            MURA_REQUIRE_GL(probe.create(), "no OpenGL context under this X server");
        }
        delegate = std::make_unique<AppDelegate>();
        // The test clock starts a little ahead of the system clock that the view used
        // before the test took over, so scene time never runs backwards.
        fakeNow = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                      .count() +
                  10;
    }

    void TearDown() override {
        delegate.reset();
        spin(50);
    }

    // Whether the tests need a GL context (they fail without one); tests of
    // what happens without GL say no.
    virtual bool needsGl() const { return true; }

    std::string path(const QString& name) const { return (dir.path() + "/" + name).toStdString(); }

    // Opens a path the way the file manager would, in an 800x600 window whose scene
    // clock only moves when the test says so.
    MuraWindow* open(const std::string& p) {
        MuraWindow* w = delegate->openWindowWithFile(p, true);
        prepare(w);
        return w;
    }

    void prepare(MuraWindow* w) {
        w->view()->setTimeSource([this] { return fakeNow; });
        w->resize(800, 600 + w->menuBar()->height());
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        spin(20);
        waitForHandover(w->view());
    }

    // A view made for GL draws its first frames in software and then hands over;
    // the tests of the GL host look at the GL surface.
    static void waitForHandover(orra::OrraView* view) {
        if (view->wantedBackend() != orra::Backend::Gl) return;
        EXPECT_TRUE(QTest::qWaitFor([view] { return view->backend() == orra::Backend::Gl; },
                                    testsupport::kPatienceMs))
            << "the GL surface took over";
    }

    static void spin(int ms) {
        QElapsedTimer t;
        t.start();
        do {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        } while (t.elapsed() < ms);
    }

    // Waits for every raster decode to end and delivers the results they posted:
    // afterwards each request has either been attached or been dropped.
    static void finishDecodes() {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }

    // Processes events until the node has its decoded image (or the time runs out).
    static bool waitForImage(mosa::ViewNode* node, int timeoutMs = testsupport::kPatienceMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (node && node->content()->sprite() && node->originWidth() > 0) return true;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        return false;
    }

    // Renders frames at 60 per second of scene time; returns the last frame.
    QImage render(MuraWindow* w, double seconds) {
        QImage frame;
        const int frames = std::max(1, int(seconds * 60 + 0.5));
        for (int i = 0; i < frames; ++i) {
            fakeNow += 1.0 / 60;
            w->view()->updateClock();
            frame = w->view()->grabFramebuffer();
        }
        return frame;
    }

    QTemporaryDir dir;
    std::unique_ptr<AppDelegate> delegate;
    double fakeNow = 0;
};
