// The control bar in real viewer windows: clicks on its icons, showing and hiding,
// the position label, resizing, and view files that are missing or broken.
#include "viewer/control_bar.h"

#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "kit/label/uilabel.h"
#include "kit/view/iimage.h"
#include "kit/view/ilabel.h"
#include "kit/view/iview.h"
#include "prefs/resources.h"
#include "tests/support/colour.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"
#include "viewer/node/node_manager.h"

namespace {

using testsupport::near;
using testsupport::StderrCapture;

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0);

// Copies the bar's view file, stylesheet and icons into a resource folder of a test.
void copyBarResources(const QString& to) {
    const QString from = QStringLiteral(MURA_SOURCE_DIR "/resources");
    QDir().mkpath(to + "/images/toolbar-18");
    // The information panel's view file too: a window without it says so on stderr.
    for (const char* name : {"ControlBar.xml", "ControlBar.css", "InfoPanel.xml", "InfoPanel.css"})
        QFile::copy(from + "/" + name, to + "/" + name);
    const QDir icons(from + "/images/toolbar-18");
    for (const QString& png : icons.entryList({"*.png"}, QDir::Files))
        QFile::copy(icons.filePath(png), to + "/images/toolbar-18/" + png);
}

void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Records the y of every move of the widget it filters.
class MoveRecorder : public QObject {
public:
    explicit MoveRecorder(std::vector<int>* places) : places_(places) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Move) places_->push_back(static_cast<QWidget*>(watched)->y());
        return false;
    }

private:
    std::vector<int>* places_;
};

}  // namespace

class ControlBarTest : public WindowTest {
protected:
    void TearDown() override {
        WindowTest::TearDown();
        Resources::root("");
    }

    // A folder of twelve 400x200 pictures, left half red and right half blue.
    void writeTwelve() {
        for (int i = 1; i <= 12; ++i)
            ASSERT_TRUE(testimages::writeSplit(
                QString("%1/p%2.png").arg(dir.path()).arg(i, 2, 10, QChar('0')), 400, 200, kRed,
                kBlue));
    }

    // Shows the bar and lets its slide-in finish.
    static void showBar(ControlBar* bar) {
        bar->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isAnimating(); }, testsupport::kPatienceMs));
    }

    // A click at the centre of the icon's laid-out rectangle, delivered to the window
    // as the window system would: whatever widget is on top there receives it.
    static void clickIcon(MuraWindow* w, const char* name) {
        ControlBar* bar = w->controlBar();
        ASSERT_NE(bar, nullptr);
        showBar(bar);
        IImage* icon = bar->icon(name);
        ASSERT_NE(icon, nullptr) << name;
        ASSERT_TRUE(icon->isVisible()) << name;
        ASSERT_GE(icon->width(), 18) << name;
        const QPoint at = icon->mapTo(w, icon->rect().center());
        ASSERT_EQ(w->childAt(at), icon) << name << " is not on top at its own rectangle";
        QTest::mouseMove(w->windowHandle(), at);
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        spin(10);
    }
};

TEST_F(ControlBarTest, EveryIconPerformsItsWindowOperation) {
    writeTwelve();
    MuraWindow* w = open(path("p03.png"));
    ASSERT_NE(w->controlBar(), nullptr);
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    render(w, 1.0);

    clickIcon(w, "next");
    EXPECT_EQ(w->nodes()->currentIndex(), 3);
    clickIcon(w, "prev");
    EXPECT_EQ(w->nodes()->currentIndex(), 2);
    render(w, 1.0);
    node = w->nodes()->current();

    clickIcon(w, "plus");
    EXPECT_NEAR(node->zoom(), 1.07, 1e-4);
    clickIcon(w, "minus");
    EXPECT_NEAR(node->zoom(), 1.0, 1e-4);
    EXPECT_EQ(w->windowTitle().toStdString(), "Mura - p03.png - 100% - 400x200")
        << "the title follows each click";

    // A quarter turn to the right puts the red half on top, and back.
    clickIcon(w, "rotate_right");
    QImage frame = render(w, 0.6);
    EXPECT_TRUE(near(frame.pixel(400, 220), kRed));
    EXPECT_TRUE(near(frame.pixel(400, 380), kBlue));
    clickIcon(w, "rotate_left");
    frame = render(w, 0.6);
    EXPECT_TRUE(near(frame.pixel(250, 300), kRed));
    EXPECT_TRUE(near(frame.pixel(550, 300), kBlue));
    // A horizontal flip swaps the halves; a vertical one keeps them.
    clickIcon(w, "flip_h");
    frame = render(w, 0.6);
    EXPECT_TRUE(near(frame.pixel(250, 300), kBlue));
    EXPECT_TRUE(near(frame.pixel(550, 300), kRed));
    clickIcon(w, "flip_v");
    frame = render(w, 0.6);
    EXPECT_TRUE(near(frame.pixel(250, 300), kBlue));
    EXPECT_TRUE(near(frame.pixel(550, 300), kRed));

    // Fit modes in an 800x600 view: fill enlarges the picture to the view's width,
    // pixel size is 400x200, best fit never enlarges.
    clickIcon(w, "fillsize");
    render(w, 1.0);
    EXPECT_NEAR(node->contentWidth(), 800, 1);
    EXPECT_NEAR(node->contentHeight(), 400, 1);
    clickIcon(w, "originsize");
    render(w, 1.0);
    EXPECT_NEAR(node->contentWidth(), 400, 1);
    clickIcon(w, "fillsize");
    render(w, 1.0);
    clickIcon(w, "bestsize");
    render(w, 1.0);
    EXPECT_NEAR(node->contentWidth(), 400, 1);
    EXPECT_NEAR(node->contentHeight(), 200, 1);
}

TEST_F(ControlBarTest, PlayIconPausesAndResumesAnAnimationAndShowsItsState) {
    ASSERT_TRUE(testimages::writeGif(dir.path() + "/anim.gif", 64, 64, {kRed, kBlue}, {10, 10}));
    MuraWindow* w = open(path("anim.gif"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    render(w, 0.1);
    ControlBar* bar = w->controlBar();
    ASSERT_NE(bar, nullptr);
    // Nothing but the image's arrival: the icon shows that it plays.
    ASSERT_TRUE(node->content()->isPlaying());
    EXPECT_EQ(bar->playIcon()->src(), ControlBar::kPauseIcon)
        << "while it plays the button offers to pause";

    clickIcon(w, "pause");  // named by the icon it shows now
    EXPECT_TRUE(node->content()->isPaused());
    EXPECT_EQ(bar->playIcon()->src(), ControlBar::kPlayIcon);
    clickIcon(w, "play");
    EXPECT_FALSE(node->content()->isPaused());
    EXPECT_EQ(bar->playIcon()->src(), ControlBar::kPauseIcon);

    // On a still image the window sets the icon from the real state after the click.
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/still.png", 64, 64, kGreen));
    w->openFile(path("still.png"), true);
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    w->updateVisibleNodes();
    EXPECT_EQ(bar->playIcon()->src(), ControlBar::kPlayIcon) << "nothing plays on a still image";
    clickIcon(w, "play");
    EXPECT_EQ(bar->playIcon()->src(), ControlBar::kPlayIcon) << "a still image never plays";
}

TEST_F(ControlBarTest, LabelShowsThePositionAndTheBarFollowsResizes) {
    writeTwelve();
    MuraWindow* w = open(path("p07.png"));
    ControlBar* bar = w->controlBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->textLabel()->text(), "7/12");
    w->nextSlide();
    EXPECT_EQ(bar->textLabel()->text(), "8/12");

    showBar(bar);
    const QWidget* content = bar->parentWidget();
    w->resize(800, 500 + w->menuBar()->height());
    spin(50);
    EXPECT_EQ(content->width(), 800);
    EXPECT_EQ(bar->geometry(), QRect(0, content->height() - 30, 800, 30));
    w->resize(640, 480 + w->menuBar()->height());
    spin(50);
    EXPECT_EQ(bar->geometry(), QRect(0, content->height() - 30, 640, 30));
    EXPECT_EQ(bar->contentView()->geometry(), QRect(0, 0, 640, 30)) << "the kit root fills the bar";
    // The icons stay centred.
    const IView* icons = bar->barView()->getViewById("icons");
    const int mid = icons->mapTo(bar, icons->rect().center()).x();
    EXPECT_NEAR(mid, 320, 2);

    // A long position is sized to its text: one line, whole, inside the bar.
    ILabel* label = bar->textLabel();
    bar->setPosition("1010/2000");
    spin(50);
    const QFontMetrics metrics(label->label()->font());
    EXPECT_GE(label->width(), metrics.horizontalAdvance("1010/2000"));
    EXPECT_LT(label->height(), 2 * metrics.height()) << "the position wrapped";
    EXPECT_LE(label->mapTo(bar, QPoint(label->width(), 0)).x(), 640);
    EXPECT_NEAR(icons->mapTo(bar, icons->rect().center()).x(), 320, 2) << "still centred";
}

TEST_F(ControlBarTest, PointerMovementShowsTheBarAndItHidesAfterThePause) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, kRed));
    MuraWindow* w = open(path("a.png"));
    ControlBar* bar = w->controlBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isShown());
    EXPECT_FALSE(bar->isVisible()) << "a hidden bar takes no clicks";

    QTest::mouseMove(w->windowHandle(), QPoint(300, 200));
    QTest::mouseMove(w->windowHandle(), QPoint(310, 210));
    EXPECT_TRUE(bar->isShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && !bar->isAnimating(); },
                                testsupport::kPatienceMs));
    // Fully in: at the bottom edge, opaque.
    EXPECT_EQ(bar->y(), bar->parentWidget()->height() - 30);

    // With nothing more happening it is gone at the auto-hide tick, one interval
    // after the last movement, and not before it.
    EXPECT_EQ(bar->autoHideTimer()->interval(), 2500);
    int ticks = 0;
    QObject::connect(bar->autoHideTimer(), &QTimer::timeout, [&] { ++ticks; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->isShown(); }, testsupport::kPatienceMs));
    EXPECT_EQ(ticks, 1) << "hidden by the tick";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, testsupport::kPatienceMs));
}

TEST_F(ControlBarTest, OnASoftwareGlTheBarComesAndGoesWithoutASlide) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, kRed));
    MuraWindow* w = open(path("a.png"));
    if (!w->view()->isSoftwareRenderer()) GTEST_SKIP() << "the window draws with a GPU here";
    ControlBar* bar = w->controlBar();
    ASSERT_NE(bar, nullptr);
    // Every place the bar is put while it comes and goes: a jump between the two
    // ends, never a step of a slide in between.
    const int shownY = bar->parentWidget()->height() - ControlBar::kHeight;
    const int hiddenY = bar->parentWidget()->height();
    std::vector<int> places;
    MoveRecorder recorder(&places);
    bar->installEventFilter(&recorder);
    bar->autoHideDelay(0.5);
    QTest::mouseMove(w->windowHandle(), QPoint(300, 200));
    QTest::mouseMove(w->windowHandle(), QPoint(310, 210));
    ASSERT_TRUE(bar->isShown());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return bar->isVisible() && !bar->isAnimating() && bar->y() == shownY; },
        testsupport::kPatienceMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isShown(); }, testsupport::kPatienceMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible() && !bar->isAnimating(); },
                                testsupport::kPatienceMs));
    bar->removeEventFilter(&recorder);
    ASSERT_FALSE(places.empty());
    for (int y : places) EXPECT_TRUE(y == shownY || y == hiddenY) << "a slide passed " << y;
}

TEST_F(ControlBarTest, HoveredBarStaysAndHidesAfterThePointerLeaves) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, kRed));
    MuraWindow* w = open(path("a.png"));
    ControlBar* bar = w->controlBar();
    ASSERT_NE(bar, nullptr);
    bar->autoHideDelay(0.8);
    showBar(bar);
    // Over the bar's backdrop, away from the icons.
    const QPoint over = bar->mapTo(w, QPoint(20, 15));
    ASSERT_EQ(bar->y(), bar->parentWidget()->height() - 30);
    QTest::mouseMove(w->windowHandle(), over);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->contentView()->state() != 0; },
                                testsupport::kPatienceMs));
    spin(2000);  // two ticks
    EXPECT_TRUE(bar->isShown()) << "ticks leave a hovered bar shown";
    EXPECT_EQ(bar->y(), bar->parentWidget()->height() - 30);

    // Leaving the bar downwards (out of the window): hidden by the next tick.
    QTest::mouseMove(w->windowHandle(), QPoint(400, w->height() + 20));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar->contentView(), &leave);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isShown(); }, testsupport::kPatienceMs));
}

TEST_F(ControlBarTest, ShowPostponesTheHideAndHideOnAHiddenBarDoesNothing) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, kRed));
    MuraWindow* w = open(path("a.png"));
    ControlBar* bar = w->controlBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->isShown());
    bar->hide();
    EXPECT_FALSE(bar->isShown());
    EXPECT_FALSE(bar->isAnimating()) << "nothing to hide";

    // An interval no slow machine reaches while the test looks at it. A coarse
    // timer of that length may be moved by up to 5 % to share a wake-up with
    // others, which can put the restarted tick where the old one was: a precise
    // timer shows the restart.
    bar->autoHideTimer()->setTimerType(Qt::PreciseTimer);
    bar->autoHideDelay(600);
    showBar(bar);
    spin(300);
    const int before = bar->autoHideTimer()->remainingTime();
    ASSERT_LE(before, 600000 - 300);
    bar->show();  // changes nothing visible ...
    EXPECT_FALSE(bar->isAnimating());
    EXPECT_TRUE(bar->isShown());
    // ... but the next tick is again a full interval away.
    EXPECT_GT(bar->autoHideTimer()->remainingTime(), before);
    bar->autoHideDelay(0.2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isShown(); }, testsupport::kPatienceMs));
}

TEST_F(ControlBarTest, ClicksMapToEventsOnlyForKnownIconsWithAHandler) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, kRed));
    MuraWindow* w = open(path("a.png"));
    ControlBar* bar = w->controlBar();
    ASSERT_NE(bar, nullptr);
    std::vector<std::pair<int, bool>> seen;  // event, play icon state at the call
    bar->bindHandler([&](int event, IView*) {
        seen.push_back({event, bar->playIcon()->src() == ControlBar::kPlayIcon});
    });

    // Names outside the table, and views that are not images, give nothing.
    std::unique_ptr<IImage> stray = IImage::imageNamed("images/toolbar-18/unknown.png");
    bar->onClick(stray.get());
    bar->onClick(bar->contentView());
    EXPECT_TRUE(seen.empty());
    stray.reset();

    // "play" turns into "pause" before the handler runs, and "pause" into "play".
    bar->setPlaying(false);
    bar->onClick(bar->icon("play"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(int(ControlBar::Play), false));
    bar->setPlaying(true);
    bar->onClick(bar->icon("pause"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::make_pair(int(ControlBar::Pause), true));

    struct Case {
        const char* name;
        int event;
    };
    const Case cases[] = {{"flip_h", 0},       {"flip_v", 1},   {"rotate_left", 2},
                          {"rotate_right", 3}, {"prev", 6},     {"next", 7},
                          {"minus", 8},        {"plus", 9},     {"originsize", 10},
                          {"bestsize", 11},    {"fillsize", 12}};
    for (const Case& c : cases) {
        ASSERT_NE(bar->icon(c.name), nullptr) << c.name;
        bar->onClick(bar->icon(c.name));
        EXPECT_EQ(seen.back().first, c.event) << c.name;
    }

    // Tooltips name the operation and its keyboard shortcut from the menu.
    EXPECT_EQ(bar->icon("plus")->toolTip().toStdString(),
              ("Zoom In (+, " + QKeySequence("Ctrl+=").toString(QKeySequence::NativeText) + ")")
                  .toStdString());
    EXPECT_TRUE(bar->icon("rotate_left")->toolTip().contains("Ctrl+L"));
    EXPECT_TRUE(bar->icon("next")->toolTip().contains("Right"));
    // Every key the window answers is named where the button is.
    for (const char* key : {"Space", "Page Down"})
        EXPECT_TRUE(bar->icon("next")->toolTip().contains(key)) << key;
    for (const char* key : {"Backspace", "Page Up"})
        EXPECT_TRUE(bar->icon("prev")->toolTip().contains(key)) << key;
    EXPECT_TRUE(bar->icon("minus")->toolTip().startsWith(QString::fromUtf8("Zoom Out (\u2212, ")));

    // Without a handler a click changes nothing, not even the icon.
    bar->bindHandler(nullptr);
    bar->setPlaying(false);
    bar->onClick(bar->icon("play"));
    EXPECT_EQ(bar->playIcon()->src(), ControlBar::kPlayIcon);
}

TEST_F(ControlBarTest, ExportButtonStaysHiddenUntilExportIsAvailable) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, kRed));
    MuraWindow* w = open(path("a.png"));
    ControlBar* bar = w->controlBar();
    ASSERT_NE(bar, nullptr);
    showBar(bar);
    IImage* button = bar->icon("export");
    ASSERT_NE(button, nullptr);
    // The button follows the menu's Export item, whatever state it starts in.
    auto* item = w->findChild<QAction*>("actionExportVideo");
    ASSERT_NE(item, nullptr);
    spin(20);
    EXPECT_EQ(button->isVisible(), item->isVisible());
    item->setVisible(true);
    spin(20);
    EXPECT_TRUE(button->isVisible());
    item->setVisible(false);
    spin(20);
    EXPECT_FALSE(button->isVisible());
}

TEST_F(ControlBarTest, BrokenViewFilesLeaveAWorkingWindowWithoutABar) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, kRed));
    const QString res = dir.path() + "/res";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* logged;  // part of the one line on stderr
    };
    const Case cases[] = {
        {"no view file", [&] { QFile::remove(res + "/ControlBar.xml"); },
         "the view file is missing"},
        {"no stylesheet", [&] { QFile::remove(res + "/ControlBar.css"); }, "stylesheet"},
        {"stylesheet of garbage",
         [&] { writeText(res + "/ControlBar.css", "\x01{{{ ;;; \xff\xfe"); }, "stylesheet"},
        {"not HTML", [&] { writeText(res + "/ControlBar.xml", "\xff\xfe\x00<<<>>>"); },
         "stylesheet"},
        {"no icons element",
         [&] {
             writeText(res + "/ControlBar.xml",
                       "<html><head><link rel=\"stylesheet\" href=\"ControlBar.css\"></head><body>"
                       "<div><label id=\"current_index\">0/0</label></div></body></html>");
         },
         "\"icons\""},
    };
    for (const Case& c : cases) {
        QDir(res).removeRecursively();
        copyBarResources(res);
        c.spoil();
        Resources::root(res.toStdString());
        StderrCapture err;
        MuraWindow* w = delegate->openWindowWithFiles({path("a.png")});
        prepare(w);
        const std::string log = err.text();
        EXPECT_EQ(w->controlBar(), nullptr) << c.what;
        EXPECT_NE(log.find("mura: control bar disabled"), std::string::npos)
            << c.what << ": " << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << ": " << log;
        // The window works on: pointer movement, stepping, the title.
        QTest::mouseMove(w->windowHandle(), QPoint(200, 200));
        w->showControlBar();
        w->nextSlide();
        EXPECT_EQ(w->windowTitle().left(13), "Mura - a.png ") << c.what;
        w->close();
        spin(20);
    }
}

TEST_F(ControlBarTest, MissingIconIsLoggedAndTheOtherButtonsWork) {
    writeTwelve();
    const QString res = dir.path() + "/res";
    copyBarResources(res);
    QFile::remove(res + "/images/toolbar-18/next.png");
    QFile::remove(res + "/images/toolbar-18/next@2x.png");
    Resources::root(res.toStdString());
    StderrCapture err;
    MuraWindow* w = open(path("p01.png"));
    const std::string log = err.text();
    ASSERT_NE(w->controlBar(), nullptr);
    EXPECT_NE(log.find("next.png could not be read"), std::string::npos) << log;
    clickIcon(w, "plus");
    EXPECT_NEAR(w->nodes()->current()->zoom(), 1.07, 1e-4);
}
