// The frame loop renders only what changes: nothing while the window rests,
// with the pointer over it or not, and one frame per change of a playing
// animation. Runs on the real clock in a real window.
#include <QEnterEvent>
#include <QTest>

#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"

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
    spin(300);  // the sleep check runs every 0.2 s
    EXPECT_FALSE(w->view()->isAnimating()) << "a resting pointer keeps nothing awake";
    EXPECT_EQ(framesDuring(w, 600), 0);
    w->mouseExited();
    EXPECT_EQ(framesDuring(w, 300), 0);
}

TEST_F(FrameLoopTest, AnAnimationRendersOnlyWhenItsFrameChanges) {
    // Four frames of 0.1 s: ten changes a second, on a loop that ticks at the
    // display's rate.
    const QColor r(255, 0, 0), g(0, 255, 0), b(0, 0, 255);
    ASSERT_TRUE(testimages::writeGif(dir.path() + "/anim.gif", 64, 64, {r, g, b, g}, {10, 10, 10, 10}));
    MuraWindow* w = openLive(path("anim.gif"));
    ASSERT_TRUE(w->nodes()->current()->content()->isPlaying());
    ASSERT_TRUE(w->view()->isAnimating());
    const long long frames = framesDuring(w, 2000);
    EXPECT_GE(frames, 8) << "the animation plays";
    EXPECT_LE(frames, 26) << "about 20 changes in 2 s, not one render per refresh";
}

}  // namespace
