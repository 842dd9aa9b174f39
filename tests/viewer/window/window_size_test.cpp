// The size a new window opens at: a table of screens, scales and images for the
// rule, and a real first window under Xvfb (also run at QT_SCALE_FACTOR=2).
#include <QDir>
#include <QMenuBar>
#include <QScreen>

#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"
#include "viewer/window_size.h"

namespace {

TEST(WindowSize, FitsTheAvailableAreaAtEveryScale) {
    struct Case {
        const char* name;
        QSize available;  // logical pixels
        double ratio;
        QSize image;  // device pixels; invalid for none
        QSize expected;
    };
    const int chrome = 30, margin = 50;
    const Case cases[] = {
        // No image: the usual 960x640 canvas where there is room for it.
        {"1080p, no image", {1920, 1080}, 1, {}, {960, 640 + chrome}},
        // 1920x1080 at scale 2 is 960x540 logical: 85 % of it, the menu bar included.
        {"1080p at 2x, no image", {960, 540}, 2, {}, {643, 429 + chrome}},
        {"small laptop, no image", {1366, 700}, 1, {}, {847, 565 + chrome}},
        // An image at its pixel size, with the margin around it.
        {"small photo", {1920, 1080}, 1, {400, 300}, {500, 400 + chrome}},
        {"photo at 2x: the same device pixels", {960, 540}, 2, {800, 600}, {500, 400 + chrome}},
        // A large photo scaled down, keeping its shape, to the room there is.
        {"24 MP photo", {1920, 1080}, 1, {6000, 4000}, {1321, 888 + chrome}},
        {"tall screenshot: as narrow as a window gets", {1920, 1080}, 1, {800, 4000},
         {320, 888 + chrome}},
        {"tiny icon: never below the minimum", {1920, 1080}, 1, {16, 16}, {320, 240 + chrome}},
        {"an area smaller than the minimum", {300, 200}, 1, {}, {300, 200}},
    };
    for (const Case& c : cases) {
        const QSize got = WindowSize::initial(c.available, c.image, c.ratio, chrome, margin);
        EXPECT_LE(got.width(), c.available.width()) << c.name;
        EXPECT_LE(got.height(), c.available.height()) << c.name;
        if (c.expected.isValid()) {
            EXPECT_NEAR(got.width(), c.expected.width(), 1) << c.name;
            EXPECT_NEAR(got.height(), c.expected.height(), 1) << c.name;
        }
    }
}

class FirstWindowTest : public WindowTest {};

TEST_F(FirstWindowTest, FirstWindowFitsTheScreenAndSizesToTheImage) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const double ratio = screen->devicePixelRatio();

    // A 600x400 image: its pixels one to one, with the margin, under the menu bar.
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/small.png", 600, 400, Qt::red));
    MuraWindow* small = delegate->openWindowWithFile(path("small.png"), true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(small));
    const int bar = small->menuBar()->height();
    EXPECT_NEAR(small->width(), 600 / ratio + 100, 2);
    EXPECT_NEAR(small->height() - bar, 400 / ratio + 100, 2);
    EXPECT_TRUE(area.contains(small->geometry()));

    // A photo larger than the screen: scaled into it, its shape kept.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/big"));
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/big/huge.png", 4000, 3000, Qt::blue));
    MuraWindow* big = delegate->openWindowWithFile(path("big/huge.png"), true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(big));
    EXPECT_TRUE(area.contains(big->geometry()));
    // The image with its margins is what scales.
    const double canvas = double(big->width()) / (big->height() - big->menuBar()->height());
    const double shape = (4000 / ratio + 100) / (3000 / ratio + 100);
    EXPECT_NEAR(canvas, shape, 0.01);

    // Without an image: inside the screen, the control bar's edge included.
    delegate->onNewWindow();
    ASSERT_EQ(delegate->muraWindows().size(), 3u);
    MuraWindow* empty = delegate->muraWindows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(empty));
    EXPECT_TRUE(area.contains(empty->geometry())) << "window " << empty->width() << "x"
                                                  << empty->height() << " on " << area.width()
                                                  << "x" << area.height();
}

}  // namespace
