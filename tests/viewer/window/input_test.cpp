// The viewer's hands: drags, swipes, wheel, pinch, keys, context menu and drops, sent
// as synthetic Qt events to a real window under Xvfb.
#include <unistd.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>
#include <algorithm>

#include "engine/impl/sprite_node.h"
#include "tests/support/patience.h"
#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"
#include "viewer/about_window.h"
#include "viewer/help_window.h"
#include "viewer/node/node_manager.h"

namespace {

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0);

// Mouse events straight to the view, positions in widget coordinates (y down).
void mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A left-button drag from `from` to `to` in steps of at most 10 points.
void drag(QWidget* w, QPointF from, QPointF to) {
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    const QPointF d = to - from;
    const int steps =
        std::max(1, int(std::ceil(std::max(std::fabs(d.x()), std::fabs(d.y())) / 10)));
    for (int i = 0; i <= steps; ++i)
        mouse(w, QEvent::MouseMove, from + d * (double(i) / steps), Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void wheel(QWidget* w, QPointF pos, QPoint pixels, QPoint angle, Qt::ScrollPhase phase,
           bool inverted, quint64 ms, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWheelEvent e(pos, w->mapToGlobal(pos), pixels, angle, Qt::NoButton, mods, phase, inverted);
    e.setTimestamp(ms);
    QApplication::sendEvent(w, &e);
}

// A touchpad swipe: begin, the given horizontal point deltas every `stepMs`, and the
// lift `liftMs` after the last movement.
void swipe(QWidget* w, const std::vector<int>& deltas, int stepMs, int liftMs,
           bool inverted = true) {
    static quint64 clock = 100000;
    clock += 10000;
    const QPointF pos(400, 300);
    wheel(w, pos, {}, {}, Qt::ScrollBegin, inverted, clock);
    for (int d : deltas)
        wheel(w, pos, QPoint(d, 0), QPoint(d * 8, 0), Qt::ScrollUpdate, inverted, clock += stepMs);
    wheel(w, pos, {}, {}, Qt::ScrollEnd, inverted, clock += liftMs);
}

void pinch(QWidget* w, double value) {
    QNativeGestureEvent e(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                          QPointF(400, 300), QPointF(400, 300), w->mapToGlobal(QPointF(400, 300)),
                          value, QPointF());
    QApplication::sendEvent(w, &e);
}

void sendKey(QWidget* w, QEvent::Type type, int key, bool autoRepeat, quint64 ms) {
    QKeyEvent e(type, key, Qt::NoModifier, QString(), autoRepeat);
    e.setTimestamp(ms);
    QApplication::sendEvent(w, &e);
}

void drop(QWidget* w, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDropEvent e(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QUrl fileUrl(const std::string& p) { return QUrl::fromLocalFile(QString::fromStdString(p)); }

// Scene units (device pixels) per point of the view: 2 under QT_SCALE_FACTOR=2.
float ratio(MuraWindow* w) { return float(w->view()->devicePixelRatioF()); }

}  // namespace

// Receives the URLs the application asks the desktop to open.
class Catcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls.push_back(url); }
};

class InputTest : public WindowTest {
protected:
    // Three 400x300 images in an 800x600 window, the given one shown and settled.
    MuraWindow* openThree(const QString& current) {
        const QColor colours[] = {kRed, kGreen, kBlue};
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(testimages::writeSolid(dir.path() + QString("/%1.png").arg(QChar('a' + i)),
                                               400, 300, colours[i]));
        MuraWindow* w = open(path(current));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(
                waitForImage(w->nodes()->nodeOfFile(path(QString("%1.png").arg(QChar('a' + i))))));
        settle(w);
        return w;
    }
    // A pannable image: 2000x1500 shown at its pixel size.
    MuraWindow* openLarge() {
        EXPECT_TRUE(testimages::writeSplit(dir.path() + "/large.png", 2000, 1500, kRed, kBlue));
        MuraWindow* w = open(path("large.png"));
        EXPECT_TRUE(waitForImage(w->nodes()->current()));
        settle(w);
        w->setOriginSize();
        w->updateTitle();  // as the menu action does: wakes the frame loop
        settle(w);
        EXPECT_TRUE(w->nodes()->current()->isContentOverflow());
        return w;
    }
    // Lets every running animation end: a second of scene time in ten frames.
    void settle(MuraWindow* w) {
        spin(30);
        for (int i = 0; i < 10; ++i) {
            fakeNow += 0.1;
            w->view()->updateClock();
            w->view()->grabFramebuffer();
        }
    }
};

TEST_F(InputTest, DragPagesOnlyPastThirtyPercentAndSpringsBackAtTheEnd) {
    MuraWindow* w = openThree("a.png");
    QWidget* v = w->view();

    // 200 of the 240 points needed: the image glides back.
    drag(v, {500, 300}, {300, 300});
    EXPECT_FALSE(w->isDragging());
    settle(w);
    EXPECT_EQ(w->currentFile(), path("a.png"));
    EXPECT_NEAR(w->nodes()->current()->x(), 0, 0.5);

    // While a drag is past the threshold the title names the image a release brings.
    mouse(v, QEvent::MouseButtonPress, {600, 300}, Qt::LeftButton, Qt::LeftButton);
    for (int x = 600; x >= 300; x -= 10)
        mouse(v, QEvent::MouseMove, {double(x), 300}, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(w->isDragging());
    EXPECT_NEAR(w->nodes()->current()->x(), -300 * ratio(w), 0.5);
    EXPECT_EQ(w->dragIndex(), 1);
    EXPECT_TRUE(w->windowTitle().contains("b.png")) << w->windowTitle().toStdString();
    mouse(v, QEvent::MouseButtonRelease, {300, 300}, Qt::LeftButton, Qt::NoButton);
    settle(w);
    EXPECT_EQ(w->currentFile(), path("b.png"));
    EXPECT_NEAR(w->nodes()->current()->x(), 0, 0.5);

    // Dragging right goes back; on the last image a long drag springs back.
    drag(v, {200, 300}, {500, 300});
    settle(w);
    EXPECT_EQ(w->currentFile(), path("a.png"));
    w->showSlideAtIndex(2);
    settle(w);
    drag(v, {700, 300}, {300, 300});
    settle(w);
    EXPECT_EQ(w->currentFile(), path("c.png"));
    EXPECT_NEAR(w->nodes()->current()->x(), 0, 0.5);

    // A click without movement does nothing.
    mouse(v, QEvent::MouseButtonPress, {400, 300}, Qt::LeftButton, Qt::LeftButton);
    mouse(v, QEvent::MouseButtonRelease, {400, 300}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(w->isDragging());
    EXPECT_EQ(w->currentFile(), path("c.png"));
}

TEST_F(InputTest, DragThresholdIsThirtyPercentOfTheWidthInBothDirections) {
    MuraWindow* w = openThree("b.png");
    QWidget* v = w->view();
    const double width = v->width();
    struct Case {
        double share;  // of the view's width, signed: negative drags to the left
        const char* lands;
    } cases[] = {
        {-0.29, "b.png"},
        {-0.31, "c.png"},
        {0.29, "b.png"},
        {0.31, "a.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        w->showSlideAtIndex(1);
        settle(w);
        ASSERT_EQ(w->currentFile(), path("b.png"));
        const double from = c.share < 0 ? width * 0.7 : width * 0.3;
        drag(v, {from, 300}, {from + c.share * width, 300});
        settle(w);
        EXPECT_EQ(w->currentFile(), path(c.lands));
        ASSERT_NE(w->nodes()->current(), nullptr);
        EXPECT_NEAR(w->nodes()->current()->x(), 0, 0.5);
    }
}

TEST_F(InputTest, DragPansAZoomedImageAndKeepsThirtyUnitsInView) {
    MuraWindow* w = openLarge();
    QWidget* v = w->view();
    orra::SpriteNode* content = w->nodes()->current()->content();
    const float x0 = content->x(), y0 = content->y();

    mouse(v, QEvent::MouseButtonPress, {400, 300}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(v->cursor().shape(), Qt::ClosedHandCursor);
    mouse(v, QEvent::MouseMove, {400, 300}, Qt::NoButton, Qt::LeftButton);
    mouse(v, QEvent::MouseMove, {450, 330}, Qt::NoButton, Qt::LeftButton);
    // Right by 50, down by 30 on screen: y points up in the scene.
    EXPECT_NEAR(content->x() - x0, 50 * ratio(w), 0.01);
    EXPECT_NEAR(content->y() - y0, -30 * ratio(w), 0.01);
    mouse(v, QEvent::MouseButtonRelease, {450, 330}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(v->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(w->currentFile(), path("large.png")) << "panning never pages";
    EXPECT_NEAR(w->nodes()->current()->x(), 0, 0.01);

    // However far it is dragged, 30 units of the image stay inside the frame.
    drag(v, {100, 300}, {790, 300});
    drag(v, {100, 300}, {790, 300});
    drag(v, {100, 300}, {790, 300});
    EXPECT_NEAR(content->x(), (2000 + 800 * ratio(w)) / 2 - 30, 0.01);
    drag(v, {400, 590}, {400, 10});
    drag(v, {400, 590}, {400, 10});
    EXPECT_NEAR(content->y(), (1500 + 600 * ratio(w)) / 2 - 30, 0.01);

    // The image stays pannable after a rotation: it still follows the pointer.
    w->rotateRight();
    w->updateTitle();
    settle(w);
    const orra::Point3 before = content->convertPointToWorld(orra::Point3(0, 0, 0));
    drag(v, {400, 300}, {300, 300});
    const orra::Point3 after = content->convertPointToWorld(orra::Point3(0, 0, 0));
    EXPECT_NEAR(after.x - before.x, -100 * ratio(w), 0.5);
    EXPECT_NEAR(after.y - before.y, 0, 0.5);
}

TEST_F(InputTest, SwipesPageByFlickOrByThirtyPercent) {
    MuraWindow* w = openThree("a.png");
    QWidget* v = w->view();
    struct Case {
        const char* what;
        int start;
        std::vector<int> deltas;  // touchpad points; the first only announces the swipe
        int stepMs, liftMs;
        bool inverted;
        const char* expected;
    } cases[] = {
        // Three quick movements of 30 points and a lift at speed: a flick, although
        // the image moved only about 11 units.
        {"short flick to the left", 0, {-30, -30, -30}, 8, 8, true, "b.png"},
        {"the same flick in the system's direction", 0, {30, 30, 30}, 8, 8, false, "b.png"},
        {"a flick to the right", 1, {30, 30, 30}, 8, 8, true, "a.png"},
        {"fingers that rested before lifting", 0, {-30, -30, -30}, 8, 200, true, "a.png"},
        // Slow and far: 30 movements of 100 (10 units each) pass 30 % of the width.
        {"slow swipe past the threshold", 0, std::vector<int>(31, -100), 16, 200, true, "b.png"},
        {"slow swipe short of it", 0, std::vector<int>(10, -100), 16, 200, true, "a.png"},
        {"flick to the right on the first image springs back",
         0,
         {30, 30, 30},
         8,
         8,
         true,
         "a.png"},
        {"flick to the left on the last image springs back",
         2,
         {-30, -30, -30},
         8,
         8,
         true,
         "c.png"},
    };
    for (const Case& c : cases) {
        w->showSlideAtIndex(c.start);
        settle(w);
        swipe(v, c.deltas, c.stepMs, c.liftMs, c.inverted);
        settle(w);
        EXPECT_FALSE(w->isDragging()) << c.what;
        EXPECT_EQ(w->currentFile(), path(c.expected)) << c.what;
        EXPECT_NEAR(w->nodes()->current()->x(), 0, 0.5) << c.what;
    }
}

TEST_F(InputTest, MomentumFromThePlatformDecidesTheFlick) {
    MuraWindow* w = openThree("a.png");
    QWidget* v = w->view();
    // Slow movements, then the platform's own momentum start queued behind the lift.
    swipe(v, {-4, -4, -4}, 100, 300);
    wheel(v, {400, 300}, QPoint(-40, 0), QPoint(-320, 0), Qt::ScrollMomentum, true, 999999);
    wheel(v, {400, 300}, QPoint(-30, 0), QPoint(-240, 0), Qt::ScrollMomentum, true,
          999999);  // consumed
    settle(w);
    EXPECT_EQ(w->currentFile(), path("b.png"));

    // A weak momentum start (a delta of 9, under 16) is no flick.
    swipe(v, {-4, -4, -4}, 100, 300);
    wheel(v, {400, 300}, QPoint(-9, 0), QPoint(-72, 0), Qt::ScrollMomentum, true, 999999);
    settle(w);
    EXPECT_EQ(w->currentFile(), path("b.png"));
    // Momentum without a swipe before it does nothing.
    wheel(v, {400, 300}, QPoint(-90, 0), QPoint(-720, 0), Qt::ScrollMomentum, true, 999999);
    settle(w);
    EXPECT_EQ(w->currentFile(), path("b.png"));
}

TEST_F(InputTest, TouchpadWithoutPhasesSwipesAndEndsAfterAPause) {
    MuraWindow* w = openThree("a.png");
    QWidget* v = w->view();
    quint64 t = 500000;
    for (int d : {-30, -30, -30, -30})
        wheel(v, {400, 300}, QPoint(d, 0), QPoint(d * 8, 0), Qt::NoScrollPhase, true, t += 8);
    EXPECT_TRUE(w->isDragging());
    // The pause ends the swipe.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isDragging(); }, testsupport::kPatienceMs));
    settle(w);
    EXPECT_EQ(w->currentFile(), path("b.png"));
}

TEST_F(InputTest, WheelZoomsByAThirdAboutThePointer) {
    MuraWindow* w = openLarge();
    QWidget* v = w->view();
    mosa::ViewNode* node = w->nodes()->current();
    orra::SpriteNode* content = node->content();

    // The image point under the pointer stays under it.
    const QPointF pointer(600, 200);
    const orra::Point3 world((600 - 400) * ratio(w), (300 - 200) * ratio(w), 0);
    const orra::Point3 local = content->convertPointFromWorld(world);
    const float z0 = node->zoom();
    wheel(v, pointer, {}, QPoint(0, 120), Qt::NoScrollPhase, false, 1);
    EXPECT_NEAR(node->zoom(), z0 + 1.0f / 3, 1e-4) << "additive: a third of the pixel size";
    const orra::Point3 moved = content->convertPointToWorld(local);
    EXPECT_NEAR(moved.x, world.x, 1.0);
    EXPECT_NEAR(moved.y, world.y, 1.0);
    wheel(v, pointer, {}, QPoint(0, -120), Qt::NoScrollPhase, false, 2);
    EXPECT_NEAR(node->zoom(), z0, 1e-4);
    EXPECT_TRUE(w->windowTitle().contains(" - 100% - 2000x1500")) << w->windowTitle().toStdString();

    // Ctrl with a touchpad zooms too (40 points make one notch).
    wheel(v, pointer, QPoint(0, 40), QPoint(0, 320), Qt::ScrollUpdate, false, 3,
          Qt::ControlModifier);
    EXPECT_NEAR(node->zoom(), z0 + 1.0f / 3, 1e-4);
}

TEST_F(InputTest, WheelZoomsAFittingImageAboutItsCentre) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/small.png", 200, 100, kGreen));
    MuraWindow* w = open(path("small.png"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    settle(w);
    wheel(w->view(), {700, 100}, {}, QPoint(0, 120), Qt::NoScrollPhase, false, 1);
    EXPECT_NEAR(node->zoom(), 1 + 1.0f / 3, 1e-4);
    settle(w);
    EXPECT_NEAR(node->content()->x(), 0, 0.01);
    EXPECT_NEAR(node->content()->y(), 0, 0.01);
}

TEST_F(InputTest, PinchChangesTheWidthByAtLeastTwoUnits) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/p.png", 300, 200, kGreen));
    MuraWindow* w = open(path("p.png"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    settle(w);
    ASSERT_NEAR(node->contentWidth(), 300, 0.01);
    struct {
        double m;
        float width;
    } steps[] = {{0.001, 302}, {-0.001, 300}, {0.1, 350}, {0, 350}};
    for (const auto& s : steps) {
        pinch(w->view(), s.m);
        EXPECT_NEAR(node->contentWidth(), s.width, 0.05) << "magnification " << s.m;
    }
}

TEST_F(InputTest, HeldArrowPagesOnceEvenWhenTheRepeatLooksLikeAPress) {
    MuraWindow* w = openThree("a.png");
    QWidget* v = w->view();
    // An X server's repeat that Qt did not flag: release and press at the same time.
    sendKey(v, QEvent::KeyPress, Qt::Key_Right, false, 1000);
    sendKey(v, QEvent::KeyRelease, Qt::Key_Right, false, 1660);
    sendKey(v, QEvent::KeyPress, Qt::Key_Right, false, 1660);
    sendKey(v, QEvent::KeyPress, Qt::Key_Right, true, 1700);
    sendKey(v, QEvent::KeyRelease, Qt::Key_Right, false, 1750);
    EXPECT_EQ(w->nodes()->currentIndex(), 1);
    // Two real presses page twice.
    sendKey(v, QEvent::KeyPress, Qt::Key_Left, false, 3000);
    sendKey(v, QEvent::KeyRelease, Qt::Key_Left, false, 3080);
    sendKey(v, QEvent::KeyPress, Qt::Key_Right, false, 3100);
    sendKey(v, QEvent::KeyRelease, Qt::Key_Right, false, 3180);
    sendKey(v, QEvent::KeyPress, Qt::Key_Right, false, 3260);
    EXPECT_EQ(w->nodes()->currentIndex(), 2);
}

// The keys people know from other viewers, one press each, in a row: where the
// list stands afterwards, or which way the zoom went.
TEST_F(InputTest, KeysStepJumpAndZoomAsInOtherViewers) {
    MuraWindow* w = openThree("b.png");
    QWidget* v = w->view();
    struct Case {
        int key;
        const char* name;
        int index;     // the current image afterwards
        int zoomSign;  // +1 zoomed in, -1 out, 0 unchanged
    };
    const Case cases[] = {
        {Qt::Key_Space, "Space", 2, 0},         {Qt::Key_Backspace, "BackSpace", 1, 0},
        {Qt::Key_PageDown, "Page Down", 2, 0},  {Qt::Key_PageUp, "Page Up", 1, 0},
        {Qt::Key_Home, "Home", 0, 0},           {Qt::Key_End, "End (two away)", 2, 0},
        {Qt::Key_Home, "Home (two away)", 0, 0}, {Qt::Key_Home, "Home at the first", 0, 0},
        {Qt::Key_Plus, "+", 0, 1},              {Qt::Key_Minus, "-", 0, -1},
        {Qt::Key_Equal, "=", 0, 1},
    };
    quint64 ms = 10000;
    for (const Case& c : cases) {
        const float zoom = w->nodes()->current()->zoom();
        sendKey(v, QEvent::KeyPress, c.key, false, ms += 100);
        sendKey(v, QEvent::KeyRelease, c.key, false, ms += 50);
        settle(w);
        EXPECT_EQ(w->nodes()->currentIndex(), c.index) << c.name;
        const float now = w->nodes()->current()->zoom();
        if (c.zoomSign > 0) EXPECT_GT(now, zoom + 0.01f) << c.name;
        if (c.zoomSign < 0) EXPECT_LT(now, zoom - 0.01f) << c.name;
        if (c.zoomSign == 0) EXPECT_FLOAT_EQ(now, zoom) << c.name;
    }
    // After the jumps only the first image is on screen: red in the middle, and no
    // trace of the blue one it jumped from.
    const QImage frame = render(w, 0.2);
    const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    EXPECT_EQ(middle.red(), 255);
    EXPECT_EQ(middle.blue(), 0);
    int blue = 0;
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4) {
            const QColor p = frame.pixelColor(x, y);
            blue += p.blue() > 240 && p.red() < 15 && p.green() < 15;
        }
    EXPECT_EQ(blue, 0);
    // Help lists every one of these keys.
    const QString help = HelpWindow::helpHtml();
    for (const char* key : {"<b>Space</b>", "<b>Backspace</b>", "<b>Page Down</b>",
                            "<b>Page Up</b>", "<b>Home</b>", "<b>End</b>", "<b>+</b>"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(key))) << key;
    // A held Space pages once.
    sendKey(v, QEvent::KeyPress, Qt::Key_Space, false, ms += 100);
    sendKey(v, QEvent::KeyPress, Qt::Key_Space, true, ms += 30);
    sendKey(v, QEvent::KeyPress, Qt::Key_Space, true, ms += 30);
    EXPECT_EQ(w->nodes()->currentIndex(), 1);
}

// The title follows every change: a quarter turn swaps the sides it names, the
// slideshow names itself while it runs.
TEST_F(InputTest, TitleFollowsTurnsAndTheSlideshow) {
    MuraWindow* w = openThree("a.png");
    EXPECT_TRUE(w->windowTitle().endsWith(" - 100% - 400x300")) << w->windowTitle().toStdString();
    QKeyEvent turn(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
    QApplication::sendEvent(w->view(), &turn);
    settle(w);
    EXPECT_TRUE(w->windowTitle().endsWith(" - 100% - 300x400")) << w->windowTitle().toStdString();
    w->toggleSlideshow();
    EXPECT_TRUE(w->windowTitle().endsWith(" - Slideshow")) << w->windowTitle().toStdString();
    w->toggleSlideshow();
    EXPECT_FALSE(w->windowTitle().contains("Slideshow")) << w->windowTitle().toStdString();
}

TEST_F(InputTest, ContextMenuCopiesTheFileAndShowsItsFolder) {
    delegate->applicationDidFinishLaunching();
    MuraWindow* empty = delegate->muraWindows().front();
    prepare(empty);
    mouse(empty->view(), QEvent::MouseButtonRelease, {400, 300}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no image, no menu";

    MuraWindow* w = openThree("b.png");
    mouse(w->view(), QEvent::MouseButtonPress, {400, 300}, Qt::RightButton, Qt::RightButton);
    mouse(w->view(), QEvent::MouseButtonRelease, {400, 300}, Qt::RightButton, Qt::NoButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Contextual Menu");
    QStringList items;
    for (QAction* a : menu->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, QStringList({"Copy", "Show in File Manager", "-", "Rename…", "Copy To…",
                                  "Move To…", "Move to Trash"}));

    QApplication::clipboard()->clear();
    menu->actions()[0]->trigger();
    menu->close();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toString().toStdString(), "file://" + path("b.png"));
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).size(), QSize(400, 300))
        << "and the picture itself";

    // Without a file manager on the session bus (or without a bus) the folder opens.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    Catcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "handle");
    w->onShowInFinder();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return catcher.urls.size() == 1; }, testsupport::kPatienceMs));
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(dir.path()));
    QDesktopServices::unsetUrlHandler("file");
}

TEST_F(InputTest, DropsOpenExactlyTheFilesOrOneFileWithItsFolder) {
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(
            testimages::writeSolid(QString("%1/img%2.png").arg(dir.path()).arg(i), 16, 16, kRed));
    QDir().mkpath(dir.path() + "/sub");
    for (int i = 1; i <= 2; ++i)
        ASSERT_TRUE(testimages::writeSolid(QString("%1/sub/s%2.png").arg(dir.path()).arg(i), 16, 16,
                                           kBlue));
    delegate->applicationDidFinishLaunching();
    MuraWindow* w = delegate->muraWindows().front();
    prepare(w);

    // Non-file URLs are refused and change nothing.
    drop(w->view(), {QUrl("http://example.com/a.png")});
    spin(30);
    EXPECT_EQ(w->nodes()->count(), 0);
    EXPECT_NE(w->welcomeView(), nullptr);

    drop(w->view(),
         {fileUrl(path("img4.png")), fileUrl(path("img2.png")), fileUrl(path("img5.png"))});
    spin(30);
    EXPECT_EQ(w->nodes()->allFiles(),
              (std::vector<std::string>{path("img4.png"), path("img2.png"), path("img5.png")}));
    EXPECT_EQ(w->currentFile(), path("img4.png"));

    drop(w->view(), {fileUrl(path("img3.png")), QUrl("https://example.com/x.png")});
    spin(30);
    EXPECT_EQ(w->nodes()->count(), 5) << "one file brings its folder";
    EXPECT_EQ(w->currentFile(), path("img3.png"));

    drop(w->view(), {fileUrl(path("sub"))});
    spin(30);
    EXPECT_EQ(w->nodes()->allFiles(),
              (std::vector<std::string>{path("sub/s1.png"), path("sub/s2.png")}));

    drop(w->view(), {fileUrl(path("img1.png")), fileUrl(path("sub"))});
    spin(30);
    EXPECT_EQ(w->nodes()->allFiles(),
              (std::vector<std::string>{path("img1.png"), path("sub/s1.png"), path("sub/s2.png")}))
        << "folders among several items bring their images";

    // A folder that cannot be listed leaves what is shown.
    drop(w->view(), {fileUrl(path("missing-folder")), fileUrl(path("missing2"))});
    spin(30);
    EXPECT_EQ(w->nodes()->count(), 3);
}

TEST_F(InputTest, DropOfTwoThousandFilesListsThemAll) {
    const QString d = dir.path() + "/many";
    QDir().mkpath(d);
    ASSERT_TRUE(testimages::writeSolid(d + "/0000.png", 16, 16, kRed));
    QList<QUrl> urls;
    for (int i = 0; i < 2000; ++i) {
        const QString name = QString("%1/%2.png").arg(d).arg(i, 4, 10, QChar('0'));
        if (i > 0) {
            ASSERT_EQ(::link(QFile::encodeName(d + "/0000.png"), QFile::encodeName(name)), 0);
        }
        urls.push_back(QUrl::fromLocalFile(name));
    }
    delegate->applicationDidFinishLaunching();
    MuraWindow* w = delegate->muraWindows().front();
    prepare(w);
    drop(w->view(), urls);
    spin(50);
    ASSERT_EQ(w->nodes()->count(), 2000);
    EXPECT_EQ(w->currentFile(), (d + "/0000.png").toStdString());
    EXPECT_TRUE(waitForImage(w->nodes()->current()));
    // Paging through the list still works at its end.
    w->showSlideAtIndex(1999);
    settle(w);
    drag(w->view(), {600, 300}, {200, 300});
    settle(w);
    EXPECT_EQ(w->nodes()->currentIndex(), 1999);
}

TEST_F(InputTest, GesturesOnAnEmptyWindowAndDuringAnimationsAreHarmless) {
    delegate->applicationDidFinishLaunching();
    MuraWindow* empty = delegate->muraWindows().front();
    prepare(empty);
    QWidget* v = empty->view();
    drag(v, {400, 300}, {100, 300});
    swipe(v, {30, -30, -30}, 8, 8);
    wheel(v, {400, 300}, {}, QPoint(0, 120), Qt::NoScrollPhase, false, 1);
    pinch(v, 0.5);
    spin(30);
    EXPECT_FALSE(empty->isDragging());
    EXPECT_EQ(empty->windowTitle().toStdString(), "Mura - Welcome!");

    // A drag during a slide, and a swipe during the end-of-list shake, end settled.
    MuraWindow* w = openThree("a.png");
    QTest::keyClick(w->view(), Qt::Key_Right);
    render(w, 0.1);
    drag(w->view(), {600, 300}, {250, 300});
    settle(w);
    EXPECT_FALSE(w->isDragging());
    EXPECT_NEAR(w->nodes()->current()->x(), 0, 0.5);
    w->showSlideAtIndex(2);
    settle(w);
    QTest::keyClick(w->view(), Qt::Key_Right);  // the last image shakes
    render(w, 0.1);
    swipe(w->view(), {30, -30, -30}, 8, 8);
    wheel(w->view(), {400, 300}, {}, QPoint(0, 120), Qt::NoScrollPhase, false, 1);
    settle(w);
    EXPECT_EQ(w->currentFile(), path("c.png"));
    EXPECT_NEAR(w->nodes()->current()->x(), 0, 0.5);
}

TEST_F(InputTest, AboutWindowIsOneWindowThatEscapeCloses) {
    delegate->onAbout();
    AboutWindow* about = delegate->aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(about));
    const QString text = AboutWindow::versionText();
    EXPECT_TRUE(text.startsWith(QString("Version %1 (%1)\n\n").arg(MURA_VERSION)))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Copyright"));
    EXPECT_TRUE(text.contains("GNU General Public License")) << "the licence line";
    EXPECT_FALSE(AboutWindow::applicationIcon(64, 1).isNull())
        << "the icon is drawn from the resources";
    auto* icon = about->findChild<QLabel*>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull()) << "and shown";
    auto* link = about->findChild<QLabel*>("link");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->openExternalLinks());
    EXPECT_TRUE(link->text().contains("href=\"https://")) << link->text().toStdString();

    QTest::keyClick(about, Qt::Key_A);
    EXPECT_TRUE(about->isVisible()) << "other keys do nothing";
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible());
    delegate->onAbout();
    EXPECT_EQ(delegate->aboutWindow(), about) << "one instance, shown again";
    EXPECT_TRUE(about->isVisible());
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible());
}

#include "input_test.moc"

namespace {

// What the Open dialog looked like when it showed, and whether its Open button could be pressed.
struct OpenDialogSeen {
    QString startedIn;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    bool openEnabled = false;
    QString title;
    // Header texts of the detail view's columns that do not fit their column.
    QStringList cutColumns;
};

// Chooses Open from the menu and, as a user does, clicks the named items of the folder
// the dialog starts in (Ctrl held from the second on) and then its Open button. The
// dialog lists the folder in the background, so the clicks wait until every name is
// listed. Clicking, not QFileDialog::selectFile: selectFile leaves the name field as it
// is while that field has the keyboard focus, which it takes as soon as the dialog is
// activated. Gives up after ten seconds, closing whatever modal window is up.
OpenDialogSeen openThroughTheDialog(AppDelegate* delegate, const QStringList& names) {
    OpenDialogSeen seen;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (clock.elapsed() > testsupport::kPatienceMs) {
            poll.stop();
            ADD_FAILURE() << "the dialog did not show or did not list "
                          << names.join(", ").toStdString();
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            return;
        }
        QFileDialog* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) dialog = d;
        if (!dialog) return;
        // The list and the detail view share one model and one selection; one is shown.
        auto* tree = dialog->findChild<QTreeView*>("treeView");
        QAbstractItemView* view = tree && tree->isVisible()
                                      ? static_cast<QAbstractItemView*>(tree)
                                      : dialog->findChild<QListView*>("listView");
        auto* model = view ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
        if (!model) return;
        QList<QModelIndex> rows;
        for (const QString& name : names) {
            rows.push_back(model->index(dialog->directory().absoluteFilePath(name)));
            if (!rows.back().isValid()) return;  // not listed yet
        }
        poll.stop();
        seen.startedIn = dialog->directory().absolutePath();
        seen.parent = dialog->parentWidget();
        seen.modality = dialog->windowModality();
        seen.title = dialog->windowTitle();
        if (tree && tree->isVisible()) {
            QHeaderView* header = tree->header();
            for (int c = 0; c < header->count(); ++c) {
                if (header->isSectionHidden(c)) continue;
                const QString text = header->model()->headerData(c, Qt::Horizontal).toString();
                if (header->sectionSize(c) < header->fontMetrics().horizontalAdvance(text))
                    seen.cutColumns << text;
            }
            // The longest name listed shows whole.
            int longest = 0;
            for (const QModelIndex& row : rows)
                longest = std::max(longest, tree->fontMetrics().horizontalAdvance(
                                                model->fileName(row)));
            if (header->sectionSize(0) < longest + 40) seen.cutColumns << "name";
        } else {
            seen.cutColumns << "no detail view";
        }
        for (int i = 0; i < rows.size(); ++i) {
            view->scrollTo(rows[i]);
            QTest::mouseClick(view->viewport(), Qt::LeftButton,
                              i ? Qt::ControlModifier : Qt::NoModifier,
                              view->visualRect(rows[i]).center());
        }
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        seen.openEnabled = open && open->isEnabled();
        if (seen.openEnabled) QTest::mouseClick(open, Qt::LeftButton);
        if (dialog->isVisible()) dialog->reject();
    });
    poll.start(20);
    delegate->onOpenFile();
    return seen;
}

}  // namespace

TEST_F(InputTest, OpenDialogStartsInTheImagesFolderOnItsWindowAndTakesFilesAndFolders) {
    MuraWindow* w = openThree("a.png");
    QDir().mkpath(dir.path() + "/more");
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/more/m.png", 16, 16, kRed));
    auto shown = [&] {
        std::string list;
        for (MuraWindow* mw : delegate->muraWindows()) list += "[" + mw->currentFile() + "] ";
        return list;
    };

    // A folder alone is opened as it is, not entered.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->currentController() == w; },
                                testsupport::kPatienceMs));
    OpenDialogSeen seen = openThroughTheDialog(delegate.get(), {"more"});
    EXPECT_EQ(seen.startedIn, dir.path());
    EXPECT_EQ(seen.parent, w);
    EXPECT_EQ(seen.modality, Qt::WindowModal);
    EXPECT_EQ(seen.title, "Open Images or Folders");
    EXPECT_TRUE(seen.cutColumns.isEmpty()) << seen.cutColumns.join(", ").toStdString();
    EXPECT_TRUE(seen.openEnabled) << "Open takes a selected folder";
    MuraWindow* folder = delegate->findWindowWithCurrentFile(path("more/m.png"));
    ASSERT_NE(folder, nullptr) << "the folder was opened: " << shown();
    EXPECT_EQ(folder->nodes()->allFiles(), std::vector<std::string>{path("more/m.png")});

    // A file and a folder together: exactly that file and the folder's images.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->currentController() == w; },
                                testsupport::kPatienceMs));
    seen = openThroughTheDialog(delegate.get(), {"b.png", "more"});
    EXPECT_EQ(seen.parent, w);
    EXPECT_TRUE(seen.openEnabled);
    ASSERT_EQ(delegate->muraWindows().size(), 3u) << shown();
    std::vector<std::string> files = delegate->muraWindows().back()->nodes()->allFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{path("b.png"), path("more/m.png")}));
}
