// A view made for GL shows its first frames in software and hands over to GL on
// a later frame: the same pixels, no key lost, focus kept; without GL it stays
// in software and goes on drawing.
#include <QOpenGLWidget>
#include <QScreen>
#include <QSignalSpy>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/support/test_images.h"
#include "viewer/node/node_manager.h"
#include "window_fixture.h"

namespace {

// Smooth gradients crossed by fine waves, as a photo has them: a shift, a scaling
// or a colour error moves many of its pixels.
bool writePhotoLike(const QString& path, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int r = int(128 + 100 * std::sin(x * 0.07) * std::cos(y * 0.05));
            image.setPixel(x, y, qRgb(r, x * 255 / w, y * 255 / h));
        }
    return image.save(path);
}

// How far two frames differ, as the backends' parity is stated: the mean
// difference over every channel, and the share of pixels off by more than 24
// levels in some channel.
struct Difference {
    double mean = 1e9;
    double farShare = 1;
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    if (a.size() != b.size() || a.isNull()) return d;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    long long far = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int dr = std::abs(qRed(p[col]) - qRed(q[col]));
            const int dg = std::abs(qGreen(p[col]) - qGreen(q[col]));
            const int db = std::abs(qBlue(p[col]) - qBlue(q[col]));
            sum += dr + dg + db;
            if (std::max({dr, dg, db}) > 24) ++far;
        }
    }
    const double pixels = double(x.width()) * x.height();
    d.mean = sum / (3 * pixels);
    d.farShare = far / pixels;
    return d;
}

// The colours of a frame's middle 64 x 64 pixels: many where the photo shows.
int coloursAtCentre(const QImage& frame) {
    QSet<QRgb> seen;
    const QPoint c = frame.rect().center();
    for (int y = c.y() - 32; y < c.y() + 32; ++y)
        for (int x = c.x() - 32; x < c.x() + 32; ++x) seen.insert(frame.pixel(x, y));
    return int(seen.size());
}

// The view's pixels as the X server holds them.
QImage onScreen(MuraWindow* w) {
    MuraView* view = w->view();
    const QPoint at = view->mapTo(w, QPoint(0, 0));
    return w->screen()->grabWindow(w->winId(), at.x(), at.y(), view->width(), view->height())
        .toImage();
}

class Handover : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (orra::preferredBackend() != orra::Backend::Gl)
            GTEST_SKIP() << "the handover is the GL host's start";
    }

    // Opens the path in an 800 x 600 window without waiting for anything.
    MuraWindow* openWithoutWaiting(const std::string& p) {
        MuraWindow* w = delegate->openWindowWithFile(p, true);
        w->view()->setTimeSource([this] { return fakeNow; });
        w->resize(800, 600 + w->menuBar()->height());
        return w;
    }
};

TEST_F(Handover, GlTakesOverALaterFrameWithTheSamePixels) {
    ASSERT_TRUE(writePhotoLike(dir.path() + "/photo.png", 320, 240));
    MuraWindow* w = openWithoutWaiting(path("photo.png"));
    MuraView* view = w->view();
    EXPECT_EQ(view->wantedBackend(), orra::Backend::Gl);
    EXPECT_EQ(view->backend(), orra::Backend::Raster) << "the first frames are drawn in software";

    // Every raster frame the window shows, the last one kept.
    QImage lastRaster;
    int rasterFrames = 0;
    QObject::connect(
        view, &orra::OrraView::frameShown, view,
        [&] {
            if (view->backend() != orra::Backend::Raster) return;
            lastRaster = view->rasterFrame()->copy();
            ++rasterFrames;
        },
        Qt::DirectConnection);
    QSignalSpy handedOver(view, &orra::OrraView::handedOver);
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver.count() == 1; }, testsupport::kPatienceMs));
    EXPECT_EQ(view->backend(), orra::Backend::Gl);
    EXPECT_EQ(view->rasterFrame(), nullptr);
    ASSERT_GE(rasterFrames, 1);
    EXPECT_GT(coloursAtCentre(lastRaster), 500) << "the photo was shown in software first";

    // The scene clock stood still: GL draws the frame software drew last.
    const QImage gl = view->grabFramebuffer();
    const Difference d = compare(lastRaster, gl);
    EXPECT_LE(d.mean, 2.0);
    EXPECT_LE(d.farShare, 0.01);

    // And that is what the window shows.
    spin(50);
    const QImage shown = onScreen(w);
    const Difference s = compare(shown, gl.scaled(shown.size()));
    EXPECT_LE(s.mean, 2.0);
    EXPECT_LE(s.farShare, 0.01);
}

TEST_F(Handover, KeysDuringTheHandoverAllTakeEffect) {
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    const char* names[] = {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png"};
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(testimages::writeSolid(dir.path() + "/" + names[i], 64, 64, colours[i]));
    MuraWindow* w = openWithoutWaiting(path("a.png"));
    MuraView* view = w->view();

    // Keys are queued at three moments: when the first software frame is shown
    // (it starts the GL surface), when the GL surface is made, and when GL has
    // taken over. Each notes what drew when it arrived, and whether the GL
    // surface was there yet.
    struct Arrival {
        orra::Backend drawnWith;
        bool surfaceThere;
    };
    std::vector<Arrival> arrivals;
    bool surfaceMade = false;
    auto pressRight = [&] {
        QMetaObject::invokeMethod(
            view,
            [&] {
                arrivals.push_back({view->backend(), view->findChild<QOpenGLWidget*>() != nullptr});
                QTest::keyClick(w->windowHandle(), Qt::Key_Right);
            },
            Qt::QueuedConnection);
    };
    bool firstFrame = true;
    QObject::connect(view, &orra::OrraView::frameShown, view, [&] {
        if (!firstFrame || view->backend() != orra::Backend::Raster || !w->viewShowsItsContent())
            return;
        firstFrame = false;
        pressRight();
    }, Qt::DirectConnection);
    struct ChildWatch : QObject {
        std::function<void()> made;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::ChildAdded && made) made();
            return false;
        }
    } watch;
    watch.made = [&] {
        if (surfaceMade) return;
        surfaceMade = true;
        pressRight();
    };
    view->installEventFilter(&watch);
    QObject::connect(view, &orra::OrraView::handedOver, view, pressRight);

    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrivals.size() == 3; }, testsupport::kPatienceMs));
    view->removeEventFilter(&watch);
    EXPECT_TRUE(surfaceMade);
    // The first key came once the GL surface had started, the last after GL took over.
    EXPECT_TRUE(arrivals[0].surfaceThere);
    EXPECT_EQ(arrivals[2].drawnWith, orra::Backend::Gl);
    EXPECT_EQ(w->nodes()->currentIndex(), 3) << "every key stepped on";
    // The window made anew for GL keeps the view as its focus: active again, the
    // keyboard reaches the view.
    EXPECT_EQ(w->focusWidget(), view);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_EQ(QApplication::focusWidget(), view) << "the view kept the keyboard";
}

// Run with QT_XCB_GL_INTEGRATION=none: no GL context can be made under this display.
class HandoverWithoutGl : public Handover {
protected:
    bool needsGl() const override { return false; }
};

TEST_F(HandoverWithoutGl, TheViewStaysInSoftwareAndGoesOnDrawing) {
    const char* integration = std::getenv("QT_XCB_GL_INTEGRATION");
    if (!integration || std::strcmp(integration, "none") != 0)
        GTEST_SKIP() << "runs where no GL context can be made (QT_XCB_GL_INTEGRATION=none)";
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 64, 64, Qt::red));
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/b.png", 64, 64, Qt::blue));
    MuraWindow* w = openWithoutWaiting(path("a.png"));
    MuraView* view = w->view();
    w->show();
    // The failed start makes the whole process draw in software from then on.
    ASSERT_TRUE(QTest::qWaitFor([] { return orra::preferredBackend() == orra::Backend::Raster; },
                                testsupport::kPatienceMs));
    EXPECT_EQ(view->backend(), orra::Backend::Raster);
    EXPECT_EQ(view->findChild<QOpenGLWidget*>(), nullptr);

    // It goes on drawing: the next image reaches the window.
    QTest::keyClick(view, Qt::Key_Right);
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    const QPoint centre(400, 300);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            fakeNow += 1.0;  // past the slide
            view->updateClock();
            view->update();
            QApplication::processEvents();
            return QColor(onScreen(w).pixel(centre)) == QColor(Qt::blue);
        },
        testsupport::kPatienceMs));
}

}  // namespace
