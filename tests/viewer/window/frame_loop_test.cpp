// The host view's frame loop seen from the window: it renders only what changes
// (nothing while the window rests, with the pointer over it or not, and one frame
// per change of a playing animation), wakes at once for a new animation, and stops
// when its view leaves the window. Runs in a real window.
#include <QEnterEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QTest>

#include "engine/animate.h"
#include "engine/impl/sprite_node.h"
#include "tests/support/patience.h"
#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"
#include "viewer/mura_view.h"

TEST_F(WindowTest, AnimationStartedWhileAsleepWakesTheLoopAtOnce) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, QColor(255, 0, 0)));
    MuraWindow* w = open(path("a.png"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    render(w, 1.0);  // the glide-in ends
    w->mouseExited();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !w->view()->isAnimating(); }, testsupport::kPatienceMs));

    // No event is processed in between: the loop runs from the animation's first
    // frame, not from the next sleep check.
    node->content()->runAnimation(orra::Animate::opacity(0.5, 0.3));
    EXPECT_TRUE(w->view()->isAnimating()) << "a new animation";

    render(w, 0.5);  // it ends, and the loop sleeps again
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !w->view()->isAnimating(); }, testsupport::kPatienceMs));
}

TEST_F(WindowTest, ViewTakenOutOfItsWindowIsCleanedAndStops) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 64, 64, QColor(0, 0, 255)));
    MuraWindow* w = open(path("a.png"));
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    MuraView* view = w->view();
    // The loop may already be asleep once the image has glided in: wake it, so there
    // is a running display link to release.
    view->startAnimation();
    ASSERT_TRUE(view->isAnimating());
    ASSERT_NE(view->scene(), nullptr);

    QWidget* parent = view->parentWidget();
    view->setParent(nullptr);
    EXPECT_FALSE(view->isAnimating()) << "the display link is released";
    EXPECT_EQ(view->scene(), nullptr) << "clean() freed the scene";

    // Back in its window it draws nothing and the window still closes cleanly.
    view->setParent(parent);
    view->show();
    render(w, 0.1);
    w->close();
    EXPECT_TRUE(delegate->muraWindows().empty());
}

namespace {

// Paints an 8 x 8 magenta square straight into the view's framebuffer at widget
// position (x, y), behind the renderer's back.
void markFramebuffer(MuraView* view, int x, int y) {
    // The raster surface's frame is painted in points (it knows its pixel ratio).
    if (QImage* frame = view->rasterFrame()) {
        QPainter(frame).fillRect(QRectF(x, y, 8, 8), QColor(255, 0, 255));
        return;
    }
    const qreal r = view->devicePixelRatioF();
    view->makeCurrent();
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, view->defaultFramebufferObject());
    f->glEnable(GL_SCISSOR_TEST);
    f->glScissor(int(x * r), int((view->height() - y - 8) * r), int(8 * r), int(8 * r));
    f->glClearColor(1, 0, 1, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glDisable(GL_SCISSOR_TEST);
    view->doneCurrent();
}

bool isMagenta(QRgb c) { return qRed(c) == 255 && qGreen(c) == 0 && qBlue(c) == 255; }

}  // namespace

TEST_F(WindowTest, APlayingAnimationRedrawsOnlyItsOwnPixels) {
    const QColor red(255, 0, 0), green(0, 255, 0);
    ASSERT_TRUE(testimages::writeGif(dir.path() + "/anim.gif", 64, 64, {red, green}, {10, 10}));
    MuraWindow* w = open(path("anim.gif"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    render(w, 1.0);  // the glide-in ends; the animation plays on
    orra::SpriteNode* content = node->content();
    ASSERT_TRUE(content->isPlaying());
    MuraView* view = w->view();
    // The image's 64 x 64 pixels sit in the middle of the 800 x 600 view; the
    // frames read back have device pixels.
    const QImage before = render(w, 1.0 / 60);
    const qreal r = before.devicePixelRatio();
    const QPoint centre = QPoint(400, 300) * r, beside = QPoint(300, 300) * r,
                 corner = QPoint(12, 12) * r;
    const QRgb backdrop = before.pixel(beside);

    // Frames that only step the animation draw the image's pixels alone: a mark
    // outside them stays, the image shows its new frame.
    markFramebuffer(view, 10, 10);
    const int shown = content->shownFrame();
    QImage frame;
    for (int i = 0; i < 30 && content->shownFrame() == shown; ++i) frame = render(w, 1.0 / 60);
    ASSERT_NE(content->shownFrame(), shown) << "the animation moved on";
    EXPECT_TRUE(isMagenta(frame.pixel(corner))) << "outside the image: kept";
    EXPECT_EQ(frame.pixel(beside), backdrop);
    EXPECT_EQ(QColor(frame.pixel(centre)), content->shownFrame() == 0 ? red : green)
        << "the image: its new frame";

    // Anything else that changes (here the backdrop fades) draws the whole view.
    view->background()->opacity(0.5f);
    frame = render(w, 1.0 / 60);
    EXPECT_FALSE(isMagenta(frame.pixel(corner))) << "the whole view drawn";
    EXPECT_NE(frame.pixel(beside), backdrop);
    EXPECT_EQ(QColor(frame.pixel(centre)), content->shownFrame() == 0 ? red : green);

    // So does a new framebuffer.
    render(w, 1.0 / 60);
    markFramebuffer(view, 10, 10);
    w->resize(w->width() + 20, w->height());
    spin(50);
    frame = render(w, 1.0 / 60);
    EXPECT_FALSE(isMagenta(frame.pixel(corner)));
}

namespace {

class FrameLoopTest : public WindowTest {
protected:
    // A window on the system clock, its image shown and the glide-in over.
    MuraWindow* openLive(const std::string& p) {
        MuraWindow* w = open(p);
        w->view()->setTimeSource({});
        EXPECT_TRUE(waitForImage(w->nodes()->current()));
        spin(800);
        return w;
    }
    // Frames rendered while every event already queued is handled: with the loop
    // asleep nothing else can ask for one.
    static long long framesAfterPendingEvents(MuraWindow* w) {
        const long long before = w->view()->framesRendered();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return w->view()->framesRendered() - before;
    }
    // Frames rendered by the view during ms of real time.
    static long long framesDuring(MuraWindow* w, int ms) {
        const long long before = w->view()->framesRendered();
        spin(ms);
        return w->view()->framesRendered() - before;
    }
};

TEST_F(FrameLoopTest, AStillImageRendersNothingWithThePointerOverItOrNot) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, QColor(255, 0, 0)));
    MuraWindow* w = openLive(path("a.png"));
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(w->view(), &enter);
    ASSERT_TRUE(w->isCursorActive());
    QTest::mouseMove(w->view(), QPoint(300, 200));
    // Asleep, and the last frame it asked for drawn.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !w->view()->isAnimating() && !w->view()->isRendering(); },
        testsupport::kPatienceMs))
        << "a resting pointer keeps nothing awake";
    EXPECT_EQ(framesAfterPendingEvents(w), 0);
    w->mouseExited();
    EXPECT_FALSE(w->view()->isAnimating());
    EXPECT_EQ(framesAfterPendingEvents(w), 0);
}

TEST_F(FrameLoopTest, AnAnimationRendersOnlyWhenItsFrameChanges) {
    // Four frames of 0.1 s: ten changes a second, on a loop that ticks at the
    // display's rate.
    const QColor r(255, 0, 0), g(0, 255, 0), b(0, 0, 255);
    ASSERT_TRUE(
        testimages::writeGif(dir.path() + "/anim.gif", 64, 64, {r, g, b, g}, {10, 10, 10, 10}));
    MuraWindow* w = openLive(path("anim.gif"));
    ASSERT_TRUE(w->nodes()->current()->content()->isPlaying());
    ASSERT_TRUE(w->view()->isAnimating());
    const long long frames = framesDuring(w, 2000);
    EXPECT_GE(frames, 8) << "the animation plays";
    // About 20 changes in 2 s; a loaded machine adds catch-up frames after a late
    // tick (the render time advances in bounded steps), but one render per
    // refresh would be about 120.
    EXPECT_LE(frames, 60) << "renders follow the animation's changes, not the refresh rate";
}

}  // namespace

// A software GL under load draws 20 frames a second, not 60: the glide to the centre
// (0.32 s) still ends on time by the clock, after the loop slept and woke for it.
TEST_F(WindowTest, AGlideEndsOnTimeWhenFramesComeSlowly) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, QColor(255, 0, 0)));
    MuraWindow* w = open(path("a.png"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    render(w, 1.0);  // the glide-in ends
    w->mouseExited();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !w->view()->isAnimating(); }, testsupport::kPatienceMs));

    w->showSlideAtIndex(0);  // glides in again from a quarter of the width
    ASSERT_GT(node->x(), 100);
    for (int i = 0; i < 9; ++i) {  // 0.45 s at 20 frames a second
        fakeNow += 0.05;
        w->view()->updateClock();
        w->view()->grabFramebuffer();
    }
    EXPECT_NEAR(node->x(), 0, 0.01);
}
