// The host view's frame loop seen from the window: waking, and leaving the window.
#include <QTest>

#include "engine/animate.h"
#include "engine/impl/sprite_node.h"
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->view()->isAnimating(); }, 2000));

    // No event is processed in between: the loop runs from the animation's first
    // frame, not from the next sleep check.
    node->content()->runAnimation(orra::Animate::opacity(0.5, 0.3));
    EXPECT_TRUE(w->view()->isAnimating()) << "a new animation";

    render(w, 0.5);  // it ends, and the loop sleeps again
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->view()->isAnimating(); }, 2000));
}

TEST_F(WindowTest, ViewTakenOutOfItsWindowIsCleanedAndStops) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 64, 64, QColor(0, 0, 255)));
    MuraWindow* w = open(path("a.png"));
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    MuraView* view = w->view();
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
