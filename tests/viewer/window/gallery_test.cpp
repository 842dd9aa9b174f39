// The thumbnail grid and the filmstrip in a real window: Enter in and out,
// the keys and the mouse that move and open the selection, the cell sizes,
// the strip following the steps, and thumbnails read back from the rendered
// frame.
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "prefs/preference_store.h"
#include "engine/impl/image_sprite.h"
#include "engine/scene.h"
#include "stage/image_to_sprite.h"
#include "tests/support/colour.h"
#include "viewer/control_bar.h"
#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"

namespace {

class GalleryTest : public WindowTest {
protected:
    // count small images, each of its own colour, named so that they list in order.
    std::vector<std::string> makeFolder(int count, int w = 64, int h = 48) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "img%04d.png", i);
            paths.push_back(path(name));
            EXPECT_TRUE(testimages::writeSolid(QString::fromStdString(paths.back()), w, h, colourOf(i)));
        }
        return paths;
    }
    static QColor colourOf(int i) { return QColor::fromHsv((i * 29) % 360, 220, 230); }

    static void key(MuraWindow* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(w->view(), k, m);
        spin(5);
    }

    // Renders until every listed cell has its thumbnail (or its mark).
    bool waitForCells(MuraWindow* w, std::vector<int> cells) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < testsupport::kPatienceMs) {
            bool all = true;
            for (int c : cells)
                all = all && (w->grid()->cellShowsThumbnail(c) || w->grid()->cellShowsFailure(c));
            if (all) return true;
            render(w, 1.0 / 60);
            spin(5);
        }
        return false;
    }

    // Renders until the strip has stopped gliding and fading and every listed
    // cell has its thumbnail; returns the last frame (null when it never settled).
    QImage settleStrip(MuraWindow* w, std::vector<int> cells) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < testsupport::kPatienceMs) {
            FilmStrip* strip = w->filmstrip();
            bool all = strip && strip->isShown() && !strip->isMoving();
            for (int c : cells) all = all && strip->cellShowsThumbnail(c);
            if (all) return render(w, 1.0 / 60);
            render(w, 1.0 / 60);
            spin(5);
        }
        return QImage();
    }

    // The pixel at the centre of strip cell index in frame.
    static QRgb stripPixel(MuraWindow* w, const QImage& frame, int index) {
        double x = 0, y = 0;
        if (!w->filmstrip()->cellCentre(index, &x, &y)) return qRgb(255, 0, 255);
        const double ratio = w->view()->devicePixelRatioF();
        return frame.pixel(int(x * ratio), int((w->view()->height() - y) * ratio));
    }

    void sendWheel(MuraWindow* w, int angleY, Qt::KeyboardModifiers m = Qt::NoModifier) {
        const QPointF at(400, 300);
        QWheelEvent e(at, w->view()->mapToGlobal(at), QPoint(), QPoint(0, angleY), Qt::NoButton, m,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w->view(), &e);
        spin(5);
    }
};

// In an 800 x 600 window the 128-point cells make five columns and four rows
// a page; twelve images fill two rows and two cells of a third.
TEST_F(GalleryTest, KeysMoveTheSelectionAndEnterOpensIt) {
    std::vector<std::string> paths = makeFolder(12);
    MuraWindow* w = open(paths[4]);
    key(w, Qt::Key_Return);
    ASSERT_TRUE(w->isGridShown());
    EXPECT_EQ(w->grid()->selected(), 4);  // the current image's cell
    ASSERT_EQ(w->grid()->layout().columns(), 5);

    struct Row {
        Qt::Key key;
        int expected;
    } rows[] = {
        {Qt::Key_Right, 5},    {Qt::Key_Down, 10},    {Qt::Key_Down, 10},  // no row below
        {Qt::Key_Up, 5},       {Qt::Key_Left, 4},     {Qt::Key_Down, 9},
        {Qt::Key_Down, 11},    // the short last row has no cell in that column
        {Qt::Key_Home, 0},     {Qt::Key_Left, 0},     {Qt::Key_Up, 0},
        {Qt::Key_End, 11},     {Qt::Key_Right, 11},   {Qt::Key_PageUp, 1},
        {Qt::Key_PageDown, 11}, {Qt::Key_Left, 10},
    };
    int step = 0;
    for (const Row& row : rows) {
        key(w, row.key);
        EXPECT_EQ(w->grid()->selected(), row.expected) << "step " << step << ", key " << row.key;
        ++step;
    }
    key(w, Qt::Key_Return);
    EXPECT_FALSE(w->isGridShown());
    EXPECT_EQ(w->currentFile(), paths[10]);

    // Escape leaves the grid for the image that was shown, whatever was selected.
    key(w, Qt::Key_Return);
    ASSERT_TRUE(w->isGridShown());
    EXPECT_EQ(w->grid()->selected(), 10);
    key(w, Qt::Key_Home);
    key(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isGridShown());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->currentFile(), paths[10]);
}

// A click opens the cell under the pointer; a click between cells does nothing.
TEST_F(GalleryTest, AClickOpensTheCellUnderThePointer) {
    std::vector<std::string> paths = makeFolder(12);
    MuraWindow* w = open(paths[0]);
    key(w, Qt::Key_Return);
    ASSERT_TRUE(w->isGridShown());
    // Five columns of 136-point pitch centred in 800: the first starts at 64.
    QTest::mouseClick(w->view(), Qt::LeftButton, Qt::NoModifier, QPoint(64 + 136 + 136 / 2, 4));
    spin(5);
    EXPECT_TRUE(w->isGridShown()) << "a click in the gap above the first row";
    QTest::mouseClick(w->view(), Qt::LeftButton, Qt::NoModifier, QPoint(64 + 2 * 136 + 64, 8 + 136 + 64));
    spin(5);
    EXPECT_FALSE(w->isGridShown());
    EXPECT_EQ(w->currentFile(), paths[7]);
}

// Each cell shows its own image, fitted; a file that cannot be read shows the
// failure mark; the thumbnails went to the cache under XDG_CACHE_HOME.
TEST_F(GalleryTest, CellsShowTheirThumbnailsInTheRenderedFrame) {
    std::vector<std::string> paths = makeFolder(9);
    const std::string broken = path("img0009.jpg");
    {
        std::ofstream(broken, std::ios::binary) << "\xff\xd8\xff\xe0 not a JPEG";
    }
    MuraWindow* w = open(paths[0]);
    key(w, Qt::Key_Return);
    ASSERT_TRUE(w->isGridShown());
    ASSERT_EQ(w->grid()->count(), 10);
    ASSERT_TRUE(waitForCells(w, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(w->grid()->cellShowsFailure(9));
    // Past the fade in: the grid has stopped moving.
    QImage frame = render(w, 1.0 / 60);
    QElapsedTimer t;
    t.start();
    while (w->grid()->isMoving() && t.elapsed() < testsupport::kPatienceMs) frame = render(w, 1.0 / 60);
    frame = render(w, 1.0 / 60);
    ASSERT_FALSE(frame.isNull());
    const double ratio = w->view()->devicePixelRatioF();
    for (int i = 0; i < 10; ++i) {
        // Cell centres: 64 + column * 136 + 64 across, 8 + row * 136 + 64 down (points).
        // The failure mark is a red disc with a white cross through its centre:
        // read it above the centre, between the arms.
        const int x = int((64 + (i % 5) * 136 + 64) * ratio),
                  y = int((8 + (i / 5) * 136 + 64 - (i < 9 ? 0 : 10)) * ratio);
        const QColor got = frame.pixelColor(x, y);
        const QColor want = i < 9 ? colourOf(i) : QColor(210, 50, 50);
        EXPECT_LT(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                      std::abs(got.blue() - want.blue()),
                  30)
            << "cell " << i << " shows " << got.name().toStdString() << " not " << want.name().toStdString();
    }
    // Between cells: the grid's own backdrop, not the image view behind it.
    const QColor gap = frame.pixelColor(int(64 * ratio) - 3, int(300 * ratio));
    EXPECT_LT(gap.red() + gap.green() + gap.blue(), 3 * 50) << gap.name().toStdString();
    const QDir normal(dir.path() + "/cache/thumbnails/normal");
    EXPECT_EQ(normal.entryList(QDir::Files).size(), 9);
}

// The cell size steps with + and -, Ctrl+wheel and is remembered; the wheel
// scrolls; only the cells near the viewport hold nodes, however long the list.
TEST_F(GalleryTest, SizesScrollingAndBoundedCells) {
    std::vector<std::string> paths = makeFolder(300, 8, 6);
    MuraWindow* w = open(paths[150]);
    key(w, Qt::Key_Return);
    ASSERT_TRUE(w->isGridShown());
    const int start = w->grid()->cellSizeStep();
    key(w, Qt::Key_Plus);
    EXPECT_EQ(w->grid()->cellSizeStep(), start + 1);
    sendWheel(w, 120, Qt::ControlModifier);
    EXPECT_EQ(w->grid()->cellSizeStep(), start + 2);
    for (int i = 0; i < 6; ++i) key(w, Qt::Key_Minus);
    EXPECT_EQ(w->grid()->cellSizeStep(), 0);  // the smallest, and no further
    EXPECT_EQ(PreferenceStore::shared()->value("galleryCellSize").toInt(), 0);

    // Open at the current image, with a bounded number of cells.
    EXPECT_EQ(w->grid()->selected(), 150);
    const int columns = w->grid()->layout().columns();
    const int rowsOnScreen = int(std::ceil(600.0 / w->grid()->layout().pitch())) + 1;
    EXPECT_LE(w->grid()->cellCount(), (rowsOnScreen + 4) * columns);
    EXPECT_GT(w->grid()->cellCount(), 0);
    ASSERT_TRUE(waitForCells(w, {150}));

    // A notch down scrolls down, eased over a few frames.
    const float before = w->grid()->scroll();
    sendWheel(w, -120);
    render(w, 1.0);
    EXPECT_GT(w->grid()->scroll(), before);
    key(w, Qt::Key_End);
    render(w, 1.0);
    EXPECT_EQ(w->grid()->scroll(), w->grid()->layout().maxScroll());
    EXPECT_LE(w->grid()->cellCount(), (rowsOnScreen + 4) * columns);
    EXPECT_TRUE(waitForCells(w, {299}));
}

// Files other programs remove or add while the grid shows come and go from
// it, the selection staying on its file: a click never opens another file
// than the one its cell showed.
TEST_F(GalleryTest, FollowsTheFolderWhileShown) {
    std::vector<std::string> paths = makeFolder(6);
    MuraWindow* w = open(paths[0]);
    key(w, Qt::Key_Return);
    ASSERT_TRUE(w->isGridShown());
    key(w, Qt::Key_End);
    ASSERT_EQ(w->grid()->selected(), 5);
    std::filesystem::remove(paths[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->grid()->count() == 5; }, testsupport::kPatienceMs));
    EXPECT_EQ(w->grid()->selected(), 4);
    EXPECT_EQ(w->grid()->pathAt(4), paths[5]);
    EXPECT_EQ(w->grid()->pathAt(2), paths[3]);
    key(w, Qt::Key_Return);
    EXPECT_EQ(w->currentFile(), paths[5]);
}

// The filmstrip: off until asked for, then remembered; centred on the current
// image and following every step; a click on a cell goes to its image; it
// gives way to the grid and comes back after it.
TEST_F(GalleryTest, FilmstripFollowsTheStepsAndClicksGoToCells) {
    std::vector<std::string> paths = makeFolder(12);
    MuraWindow* w = open(paths[4]);
    ASSERT_NE(w->filmstripAction(), nullptr);
    EXPECT_FALSE(w->filmstripAction()->isChecked());
    EXPECT_FALSE(w->isFilmstripShown());
    w->filmstripAction()->trigger();
    ASSERT_TRUE(w->isFilmstripShown());
    EXPECT_TRUE(PreferenceStore::shared()->value("galleryFilmstrip").toBool());
    EXPECT_EQ(w->filmstrip()->current(), 4);

    // Each cell shows its own image, the current one in the middle.
    QImage frame = settleStrip(w, {2, 3, 4, 5, 6});
    ASSERT_FALSE(frame.isNull());
    double x = 0, y = 0;
    ASSERT_TRUE(w->filmstrip()->cellCentre(4, &x, &y));
    EXPECT_NEAR(x, 400, 1);
    for (int i : {2, 3, 4, 5, 6})
        EXPECT_TRUE(testsupport::near(stripPixel(w, frame, i), colourOf(i)))
            << "cell " << i << " shows " << QColor(stripPixel(w, frame, i)).name().toStdString();

    // A step glides the strip to the next image.
    key(w, Qt::Key_Right);
    EXPECT_EQ(w->filmstrip()->current(), 5);
    frame = settleStrip(w, {5, 6, 7});
    ASSERT_FALSE(frame.isNull());
    ASSERT_TRUE(w->filmstrip()->cellCentre(5, &x, &y));
    EXPECT_NEAR(x, 400, 1);
    EXPECT_TRUE(testsupport::near(stripPixel(w, frame, 7), colourOf(7)));

    // A click on the cell two to the right goes to its image; one beside the
    // cells, on the strip's backdrop, does nothing.
    ASSERT_TRUE(w->filmstrip()->cellCentre(7, &x, &y));
    const int widgetY = int(w->view()->height() - y);
    QTest::mouseClick(w->view(), Qt::LeftButton, Qt::NoModifier, QPoint(int(x), widgetY));
    spin(5);
    EXPECT_EQ(w->currentFile(), paths[7]);
    EXPECT_EQ(w->filmstrip()->current(), 7);
    QTest::mouseClick(w->view(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(x + (FilmStrip::kCellPoints + FilmStrip::kGapPoints) / 2), widgetY));
    spin(5);
    EXPECT_EQ(w->currentFile(), paths[7]);

    // The grid covers the strip, which leaves the scene; back from the grid it returns.
    key(w, Qt::Key_Return);
    ASSERT_TRUE(w->isGridShown());
    EXPECT_FALSE(w->isFilmstripShown());
    key(w, Qt::Key_Right);
    key(w, Qt::Key_Return);
    EXPECT_TRUE(w->isFilmstripShown());
    EXPECT_EQ(w->filmstrip()->current(), 8);

    // Remembered: the next window opens with it.
    MuraWindow* second = open(paths[0]);
    EXPECT_TRUE(second->filmstripAction()->isChecked());
    EXPECT_TRUE(second->isFilmstripShown());
    second->filmstripAction()->trigger();
    EXPECT_FALSE(second->isFilmstripShown());
    EXPECT_FALSE(PreferenceStore::shared()->value("galleryFilmstrip").toBool());
}

// In full screen the strip comes and goes with the control bar; in a window
// it stays.
TEST_F(GalleryTest, FilmstripHidesWithTheControlBarInFullScreen) {
    std::vector<std::string> paths = makeFolder(5);
    MuraWindow* w = open(paths[2]);
    ASSERT_NE(w->controlBar(), nullptr);
    w->filmstripAction()->trigger();
    ASSERT_TRUE(w->isFilmstripShown());
    w->controlBar()->hide();
    spin(5);
    EXPECT_TRUE(w->filmstrip()->isRevealed());

    w->showFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->isFullScreen(); }, testsupport::kPatienceMs));
    w->controlBar()->show();
    spin(5);
    QImage frame = settleStrip(w, {2});
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(w->filmstrip()->isRevealed());
    EXPECT_TRUE(testsupport::near(stripPixel(w, frame, 3), colourOf(3)));

    w->controlBar()->hide();
    spin(5);
    EXPECT_FALSE(w->filmstrip()->isRevealed());
    frame = settleStrip(w, {2});
    ASSERT_FALSE(frame.isNull());
    EXPECT_FALSE(testsupport::near(stripPixel(w, frame, 3), colourOf(3), 60))
        << QColor(stripPixel(w, frame, 3)).name().toStdString();
    EXPECT_EQ(w->filmstrip()->indexAtViewPoint(0, 0), -1);
}

// Over the grid, the image view's context menu acts on the cell under the
// pointer (made current and selected), between cells there is none; files
// dropped on the grid open as on the image view, the grid showing their list.
TEST_F(GalleryTest, ContextMenuActsOnTheCellAndDropsOpenInTheGrid) {
    std::vector<std::string> paths = makeFolder(12);
    MuraWindow* w = open(paths[0]);
    key(w, Qt::Key_Return);
    ASSERT_TRUE(w->isGridShown());
    auto rightClick = [&](QPoint at) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, w->view()->mapToGlobal(at), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(w->view(), &e);
        }
        spin(5);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    EXPECT_EQ(rightClick(QPoint(64 + 136 + 136 / 2, 4)), nullptr) << "between cells";
    EXPECT_EQ(w->grid()->selected(), 0);

    QMenu* menu = rightClick(QPoint(64 + 2 * 136 + 64, 8 + 136 + 64));  // cell 7
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(w->grid()->selected(), 7);
    EXPECT_EQ(w->currentFile(), paths[7]);
    QApplication::clipboard()->clear();
    menu->actions()[0]->trigger();  // Copy
    menu->close();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), paths[7]);

    // Move to Trash from a cell's menu: the file goes, and so does its cell.
    menu = rightClick(QPoint(64 + 3 * 136 + 64, 8 + 64));  // cell 3
    ASSERT_NE(menu, nullptr);
    QAction* trash = menu->actions().last();
    ASSERT_EQ(trash->text(), "Move to Trash");
    trash->trigger();
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->grid()->count() == 11; }, testsupport::kPatienceMs));
    EXPECT_FALSE(std::filesystem::exists(paths[3]));
    EXPECT_TRUE(w->isGridShown());
    EXPECT_EQ(w->grid()->pathAt(3), paths[4]);

    // A drop from another folder: the grid shows that folder, the dropped file selected.
    QDir(dir.path()).mkdir("other");
    std::vector<std::string> others;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        others.push_back(path(QString("other/") + name));
        ASSERT_TRUE(testimages::writeSolid(QString::fromStdString(others.back()), 40, 30, Qt::gray));
    }
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(others[1]))});
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->view(), &enter);
    QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->view(), &drop);
    spin(5);
    ASSERT_TRUE(w->isGridShown());
    EXPECT_EQ(w->grid()->count(), 3);
    EXPECT_EQ(w->grid()->selected(), 1);
    EXPECT_EQ(w->currentFile(), others[1]);
}

// The image shrinks into its cell as the grid shows; leaving it, the chosen
// image grows out of its own cell and ends whole in the middle, the image
// that shrank put back whole.
TEST_F(GalleryTest, TheImageShrinksIntoItsCellAndTheChosenOneGrowsOutOfIts) {
    std::vector<std::string> paths = makeFolder(6, 400, 300);
    MuraWindow* w = open(paths[1]);
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    ASSERT_TRUE(waitForImage(w->nodes()->next()));
    render(w, 1.0);
    mosa::ViewNode* first = w->nodes()->current();
    key(w, Qt::Key_Return);
    ASSERT_TRUE(w->isGridShown());
    float x = 0, y = 0, box = 0;
    ASSERT_TRUE(w->grid()->cellPlace(1, &x, &y, &box));
    const float small = box / (400 * float(w->view()->devicePixelRatioF()));
    ASSERT_LT(small, 0.9f);
    render(w, 0.1);
    EXPECT_LT(first->scale().x, 0.98f);
    EXPECT_GT(first->scale().x, small + 0.02f);
    EXPECT_GT(first->position().x * x, 0) << "on its way to the cell";
    EXPECT_LT(std::fabs(first->position().x), std::fabs(x));
    render(w, 0.5);
    EXPECT_NEAR(first->scale().x, small, 0.01);
    EXPECT_NEAR(first->position().x, x, 1);
    EXPECT_NEAR(first->position().y, y, 1);

    // Out of the grid at the next cell: that image starts in its cell.
    key(w, Qt::Key_Right);
    ASSERT_TRUE(w->grid()->cellPlace(2, &x, &y, &box));
    key(w, Qt::Key_Return);
    EXPECT_FALSE(w->isGridShown());
    mosa::ViewNode* chosen = w->nodes()->current();
    ASSERT_NE(chosen, first);
    EXPECT_NEAR(chosen->position().x, x, 1);
    EXPECT_NEAR(chosen->scale().x, small, 0.01);
    EXPECT_NEAR(first->scale().x, 1, 1e-4);
    EXPECT_TRUE(first->hidden());
    const QImage frame = render(w, 0.6);
    EXPECT_NEAR(chosen->scale().x, 1, 1e-4);
    EXPECT_NEAR(chosen->position().x, 0, 0.5);
    EXPECT_FALSE(w->grid()->isMoving()) << "faded out and off the scene";
    // The whole image in the middle, the grid gone from over it.
    const double ratio = w->view()->devicePixelRatioF();
    for (QPoint p : {QPoint(400, 300), QPoint(400 - 190, 300 - 140), QPoint(400 + 190, 300 + 140)})
        EXPECT_TRUE(testsupport::near(frame.pixel(int(p.x() * ratio), int(p.y() * ratio)), colourOf(2)))
            << p.x() << "," << p.y() << " shows " << frame.pixelColor(int(p.x() * ratio), int(p.y() * ratio)).name().toStdString();
}

// A cell's clip in the grid's layer, over the image: a clipping sprite shows
// its subnodes inside itself only, within a parent that is fading in as the
// grid's root does; a clipping node that draws nothing shows nothing of them,
// since a clip is the clipping node's own drawing.
TEST_F(GalleryTest, ClipsInTheGridLayerKeepSubnodesInsideTheClippingNode) {
    std::vector<std::string> paths = makeFolder(1, 400, 300);
    MuraWindow* w = open(paths[0]);
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    orra::Scene* scene = w->view()->scene();
    w->view()->makeContextCurrent();
    auto solid = [](QColor c, float width, float height) {
        QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
        one.fill(c);
        auto node = std::make_unique<orra::SpriteNode>();
        node->sprite(mosa::imageToSprite(one));
        node->size(width, height, 0);
        return node;
    };
    const float ratio = float(w->view()->devicePixelRatioF());
    orra::Node root;
    root.opacity(0.999f);  // translucent: depth testing is off, as during the grid's fade
    auto clip = solid(QColor(0, 0, 255), 100 * ratio, 100 * ratio);
    clip->clipBounds(true);
    clip->position(-150 * ratio, 0, 0);
    auto inside = solid(QColor(0, 255, 0), 300 * ratio, 40 * ratio);
    inside->position(0, 0, -1);
    orra::Node empty;
    empty.clipBounds(true);
    empty.position(150 * ratio, 0, 0);
    auto hidden = solid(QColor(255, 0, 255), 40 * ratio, 40 * ratio);
    hidden->position(0, 0, -1);
    root.addSubnode(clip.get());
    clip->addSubnode(inside.get());
    root.addSubnode(&empty);
    empty.addSubnode(hidden.get());
    scene->layer(GalleryGrid::kLayer);
    scene->addNode(&root);
    scene->layer(0);
    const QImage frame = render(w, 1.0 / 60);
    auto at = [&](double x, double y) {  // points from the centre, y down
        return frame.pixel(int((400 + x) * ratio), int((300 + y) * ratio));
    };
    EXPECT_TRUE(testsupport::near(at(-150, 0), QColor(0, 255, 0))) << QColor(at(-150, 0)).name().toStdString();
    EXPECT_TRUE(testsupport::near(at(-150, 35), QColor(0, 0, 255))) << QColor(at(-150, 35)).name().toStdString();
    // The green band is 300 wide: outside its clip it shows neither at the
    // image's edge nor in the window's middle.
    for (double x : {-90.0, 0.0})
        EXPECT_FALSE(testsupport::near(at(x, 0), QColor(0, 255, 0))) << x;
    EXPECT_FALSE(testsupport::near(at(150, 0), QColor(255, 0, 255))) << QColor(at(150, 0)).name().toStdString();
    // The image below shows through where the grid's layer drew nothing.
    EXPECT_TRUE(testsupport::near(at(0, 0), colourOf(0))) << QColor(at(0, 0)).name().toStdString();
    w->view()->makeContextCurrent();
    scene->layer(GalleryGrid::kLayer);
    scene->removeNode(&root);
    scene->layer(0);
}

}  // namespace
