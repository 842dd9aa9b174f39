// The node manager on real files: listing, the decode window, layout, load
// failures and late results. Decoding runs on the thread pool and attaches
// through the Qt event loop, as in the application.
#include "viewer/node/node_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>

#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/gl/texture.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/scene.h"
#include "engine/util/display_text.h"
#include "stage/view_node.h"
#include "tests/support/gl_required.h"
#include "tests/support/patience.h"
#include "tests/support/scene_view.h"
#include "tests/support/stderr_capture.h"
#include "viewer/node/early_decode.h"
#include "viewer/node/early_listing.h"
#include "viewer/node/load_failure.h"
#include "viewer/node/node_animation.h"

namespace {

using mosa::ViewNode;
using testsupport::StderrCapture;

constexpr int kFiles = 20;

class TestWindow : public NodeManager::Window, public NodeAnimation::Window {
public:
    QSizeF viewportSize() const override { return QSizeF(1000, 500); }
    float padding() const override { return 50; }
    void updateTitle() override { ++titles; }
    orra::Color textColor() const override { return orra::Color(1, 0, 0, 1); }
    double animationDuration() const override { return 0.4; }
    NodeManager* nodes() override { return manager; }
    void showControlBar() override {}
    void listReordered() override { ++reorders; }
    int titles = 0;
    int reorders = 0;
    NodeManager* manager = nullptr;
};

using TestView = testsupport::SceneView;

// Lets every pending decode finish and every posted result be attached.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Runs the event loop until done() holds or the test runs out of patience.
template <typename F>
bool waitFor(F done) {
    return testsupport::waitForDecodes(done);
}

// Counts the load error lines for path (as shown: escaped) in captured output.
int errorLines(const std::string& out, const std::string& path) {
    std::regex line(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[ERROR\] node_manager\.cpp\(\d+\): failed to load )" +
        std::regex_replace(orra::displayText(path), std::regex(R"([.^$|()\[\]{}*+?\\])"),
                           R"(\$&)") +
        "(: .+)?");
    int matches = 0;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) matches += std::regex_match(l, line);
    return matches;
}

class NodeManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        orra::Context* context = orra::Context::create();
        MURA_REQUIRE_GL(context, "no headless GL context");
        scene.reset(orra::Scene::createWith(context, orra::Drawable::create(2, 2, 0)));
        ASSERT_TRUE(scene);
        view = std::make_unique<TestView>(scene.get());
        manager = std::make_unique<NodeManager>(&window, view.get());

        ASSERT_TRUE(dir.isValid());
        // img1 ... img20, each one pixel wider than the one before, so the
        // attached image tells which file it came from.
        for (int i = 1; i <= kFiles; ++i) {
            QImage image(100 + i, 60, QImage::Format_ARGB32);
            image.fill(Qt::darkCyan);
            ASSERT_TRUE(image.save(path(QString("img%1.png").arg(i))));
        }
        QImage(4, 4, QImage::Format_ARGB32).save(path(".hidden.png"));
        writeFile("doc.pdf", "%PDF-1.4");
        writeFile("notes.txt", "not an image");
        QDir(dir.path()).mkdir("folder");
    }

    void TearDown() override {
        manager.reset();
        settle();
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    std::string file(int i) const { return path(QString("img%1.png").arg(i)).toStdString(); }
    void writeFile(const char* name, const char* text) {
        FILE* f = std::fopen(path(name).toUtf8().constData(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }

    // The decoded image of the node at index, or null (also when the node
    // shows that its file could not be opened).
    orra::ImageSprite* imageAt(int index) const {
        ViewNode* node = manager->nodeOfFile(manager->fileAtIndex(index));
        if (!node || manager->failureOf(manager->fileAtIndex(index))) return nullptr;
        return dynamic_cast<orra::ImageSprite*>(node->content()->sprite());
    }
    bool hasSprite(int index) const {
        ViewNode* node = manager->nodeOfFile(manager->fileAtIndex(index));
        return node && node->content()->sprite();
    }
    // Which of the listed nodes hold a decoded image, as a string of 0 and 1.
    std::string decodedMap() const {
        std::string map;
        for (int i = 0; i < manager->count(); ++i)
            map += imageAt(i) ? '1' : (hasSprite(i) ? 'p' : '0');
        return map;
    }

    QTemporaryDir dir;
    TestWindow window;
    std::unique_ptr<orra::Scene> scene;
    std::unique_ptr<TestView> view;
    std::unique_ptr<NodeManager> manager;
};

TEST_F(NodeManagerTest, SupportedFiles) {
    struct Case {
        const char* path;
        bool supported;
    } cases[] = {
        {"/a/b.png", true},  {"/a/b.JPG", true}, {"/a/b.Svg", true},  {"/a/b.gif", true},
        {"/a/b.txt", false}, {"/a/b", false},    {"/a/b.mp4", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NodeManager::isSupportedFile(c.path), c.supported) << c.path;
}

TEST_F(NodeManagerTest, OpeningAnImageListsItsFolderInOrder) {
    manager->addFile(file(5));
    ASSERT_EQ(manager->count(), kFiles);
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(manager->fileAtIndex(i), file(i + 1)) << i;
    EXPECT_EQ(manager->currentFile(), file(5));
    EXPECT_EQ(manager->currentIndex(), 4);
    EXPECT_EQ(manager->fileAtIndex(kFiles), "");
    EXPECT_EQ(manager->fileAtIndex(-1), "");
    // Nodes are made near the current file only (three each side are decoded),
    // hidden until laid out, whatever the size of the folder.
    EXPECT_EQ(scene->rootNode()->subnodeCount(), 7);
    EXPECT_EQ(manager->nodeOfFile(file(20)), nullptr);
    ViewNode* near = manager->nodeOfFile(file(8));
    ASSERT_NE(near, nullptr);
    EXPECT_TRUE(near->hidden());
    EXPECT_EQ(near->parent(), scene->rootNode());
    // Stepping to the far end makes that file's node; the ones passed stay.
    manager->seekToIndex(kFiles - 1);
    ViewNode* far = manager->nodeOfFile(file(20));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->parent(), scene->rootNode());
    EXPECT_EQ(manager->nodeOfFile(file(8)), near);
    EXPECT_EQ(manager->nodeOfFile(path("notes.txt").toStdString()), nullptr);
    EXPECT_EQ(manager->getNode(path("notes.txt").toStdString()), nullptr);

    manager->clear();
    EXPECT_EQ(manager->count(), 0);
    EXPECT_EQ(manager->currentIndex(), -1);
    EXPECT_EQ(scene->rootNode()->subnodeCount(), 0);
}

TEST_F(NodeManagerTest, OpeningAFolderMakesItsFirstImageCurrentOnRequest) {
    manager->addFile(dir.path().toStdString());
    EXPECT_EQ(manager->count(), kFiles);
    EXPECT_EQ(manager->currentFile(), "");
    ViewNode* node = manager->current();
    EXPECT_EQ(manager->currentFile(), file(1));
    EXPECT_EQ(node, manager->nodeOfFile(file(1)));
}

TEST_F(NodeManagerTest, AddFilesTakesThePathsAsGiven) {
    manager->addFiles({file(3), path("notes.txt").toStdString(), file(1), file(3),
                       path("doc.pdf").toStdString()});
    ASSERT_EQ(manager->count(), 3);
    EXPECT_EQ(manager->fileAtIndex(0), file(3));
    EXPECT_EQ(manager->fileAtIndex(1), path("notes.txt").toStdString());
    EXPECT_EQ(manager->fileAtIndex(2), file(1));
    EXPECT_EQ(scene->rootNode()->subnodeCount(), 0) << "nodes come with a current file";
    manager->seekToFirst();
    EXPECT_EQ(scene->rootNode()->subnodeCount(), 3);
}

TEST_F(NodeManagerTest, ASortedListSettlesAfterTheFirstImageWithTheCurrentFileKept) {
    // Modification times that run against the names: img20 is the oldest.
    for (int i = 1; i <= kFiles; ++i) {
        const struct timeval times[2] = {{1600000000 - i * 60, 0}, {1600000000 - i * 60, 0}};
        ASSERT_EQ(::utimes(file(i).c_str(), times), 0);
    }
    manager->listOptions({{SortKey::Modified, false}, false});
    manager->addFile(file(5));
    // The list comes in file-manager order and the first image is asked for
    // before any date is read.
    EXPECT_EQ(manager->fileAtIndex(0), file(1));
    EXPECT_FALSE(manager->isSorting());
    EXPECT_EQ(manager->currentFile(), file(5));
    ASSERT_TRUE(waitFor([&] { return window.reorders > 0; }));
    EXPECT_EQ(window.reorders, 1);
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(manager->fileAtIndex(i), file(kFiles - i)) << i;
    EXPECT_EQ(manager->currentFile(), file(5));
    EXPECT_EQ(manager->currentIndex(), kFiles - 5);
    // Its new neighbours are the ones asked for now.
    EXPECT_NE(manager->nodeOfFile(file(4)), nullptr);
    EXPECT_NE(manager->nodeOfFile(file(6)), nullptr);

    // Another order asked for while the list is shown: reversed, it is the
    // name order again; the current file still stays.
    manager->listOptions({{SortKey::Modified, true}, false});
    manager->sortList();
    ASSERT_TRUE(waitFor([&] { return window.reorders == 2; }));
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(manager->fileAtIndex(i), file(i + 1)) << i;
    EXPECT_EQ(manager->currentIndex(), 4);

    // A sort overtaken by a new list is dropped.
    manager->sortList();
    manager->clear();
    manager->addFiles({file(2), file(1)});
    settle();
    EXPECT_TRUE(waitFor([&] { return !manager->isSorting(); }));
    EXPECT_EQ(manager->fileAtIndex(0), file(2));
}

TEST_F(NodeManagerTest, IncludingSubfoldersListsTheTreeAndLeavesLoopsOut) {
    QDir(dir.path()).mkpath("folder/deeper");
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path("folder/deeper/zz.png")));
    ASSERT_EQ(::symlink(dir.path().toUtf8().constData(), path("folder/loop").toUtf8().constData()), 0);
    manager->listOptions({{}, true});
    manager->addFile(file(3));
    ASSERT_EQ(manager->count(), kFiles + 1);
    EXPECT_EQ(manager->fileAtIndex(kFiles), path("folder/deeper/zz.png").toStdString());
    EXPECT_EQ(manager->currentFile(), file(3));
    EXPECT_EQ(manager->folderError(), "");
}

TEST_F(NodeManagerTest, DecodesOnlyTheCurrentFileAndThreeOnEachSide) {
    manager->addFile(file(1));
    settle();
    EXPECT_EQ(decodedMap(), "11110000000000000000");
    // The right image went to the right node, fitted without enlarging.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(imageAt(i), nullptr);
        ViewNode* node = manager->nodeAtIndex(i);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->originWidth(), 101 + i);
        EXPECT_EQ(node->zoom(), 1);
        EXPECT_EQ(node->width(), 1000);
    }
    EXPECT_GE(window.titles, 4);

    manager->seekToIndex(10);
    settle();
    EXPECT_EQ(decodedMap(), "00000001111111000000");

    manager->seekToIndex(3);
    settle();
    EXPECT_EQ(decodedMap(), "11111110000000000000");
}

TEST_F(NodeManagerTest, AReleasedNodeComesBackAsItWas) {
    manager->addFile(file(1));
    settle();
    ViewNode* node = manager->nodeOfFile(file(1));
    ASSERT_NE(node, nullptr);
    node->zoom(0.5f);
    node->content()->position(7, -3, 0);
    node->content()->rotateZ(90);

    manager->seekToIndex(10);
    settle();
    EXPECT_EQ(node->content()->sprite(), nullptr);
    EXPECT_FLOAT_EQ(node->zoom(), 0.5f);

    manager->seekToIndex(0);
    EXPECT_NE(node->content()->sprite(), nullptr);  // the placeholder, while decoding
    EXPECT_FLOAT_EQ(node->originWidth(), 101);
    settle();
    ASSERT_NE(imageAt(0), nullptr);
    EXPECT_FLOAT_EQ(node->zoom(), 0.5f);
    EXPECT_FLOAT_EQ(node->content()->x(), 7);
    EXPECT_FLOAT_EQ(node->content()->y(), -3);
    EXPECT_NEAR(node->bounds().height, 101 * 0.5f, 1e-3);  // still turned
}

TEST_F(NodeManagerTest, AnImageArrivingAfterItsNodeWasReleasedIsDropped) {
    manager->addFile(file(1));  // requests 0 ... 3
    manager->seekToIndex(10);   // releases them before any decode is back
    settle();
    EXPECT_EQ(decodedMap(), "00000001111111000000");
}

TEST_F(NodeManagerTest, SeekingPastTheEnds) {
    manager->addFile(file(20));
    EXPECT_TRUE(manager->isLast());
    EXPECT_EQ(manager->next(), nullptr);
    EXPECT_NE(manager->prev(), nullptr);
    manager->seekToNext();
    EXPECT_EQ(manager->currentFile(), "");
    EXPECT_EQ(manager->currentIndex(), -1);
    ASSERT_NE(manager->current(), nullptr);
    EXPECT_EQ(manager->currentIndex(), 0);
    EXPECT_TRUE(manager->isFirst());
    EXPECT_EQ(manager->prev(), nullptr);
    manager->seekToPrev();
    EXPECT_EQ(manager->currentFile(), "");

    NodeManager empty(&window, view.get());
    EXPECT_TRUE(empty.isLast());
    EXPECT_EQ(empty.current(), nullptr);
    EXPECT_EQ(empty.first(), nullptr);
    EXPECT_EQ(empty.last(), nullptr);
    empty.seekToNext();
    empty.updateVisibleNodes();
}

TEST_F(NodeManagerTest, LayoutPlacesFiveNeighboursOnEachSide) {
    manager->addFile(file(1));
    manager->seekToIndex(2);
    manager->updateVisibleNodes();

    const float expectedZ[] = {0.7f, 0.6f, 0, 0.4f, 0.3f, 0.2f, 0.1f, 0.0f};
    // Each frame is the viewport's width, 50 units apart.
    const float expectedX[] = {-2100, -1050, 0, 1050, 2100, 3150, 4200, 5250};
    for (int i = 0; i < 8; ++i) {
        ViewNode* node = manager->nodeOfFile(file(i + 1));
        ASSERT_NE(node, nullptr) << i;
        EXPECT_NEAR(node->z(), expectedZ[i], 1e-6) << i;
        EXPECT_FLOAT_EQ(node->x(), expectedX[i]) << i;
    }
    // Beyond five no node is made.
    EXPECT_EQ(manager->nodeOfFile(file(9)), nullptr);
    EXPECT_FALSE(manager->nodeOfFile(file(3))->hidden());
    EXPECT_TRUE(manager->nodeOfFile(file(4))->content()->isPaused());
}

TEST_F(NodeManagerTest, LayoutFollowsAZoomedImageAndHidesOnlyWhatIsOutside) {
    manager->addFile(file(1));
    manager->seekToIndex(2);
    settle();
    ViewNode* cur = manager->current();
    ASSERT_NE(cur, nullptr);
    for (int i : {2, 4, 5}) ASSERT_NE(manager->nodeOfFile(file(i)), nullptr) << i;
    cur->zoom(20);  // 2060 units wide: pushes the neighbours outward
    manager->updateVisibleNodes();
    EXPECT_FLOAT_EQ(manager->nodeOfFile(file(4))->xLeft(), 1030 + 50);
    EXPECT_FLOAT_EQ(manager->nodeOfFile(file(2))->xRight(), -1030 - 50);

    // Dragged far to the left: the next image is partly inside and keeps
    // whatever visibility it had; the one after it is wholly outside.
    cur->zoom(1);
    cur->x(-700);
    for (int i : {4, 5}) manager->nodeOfFile(file(i))->show();
    manager->updateVisibleNodes();
    ViewNode* partly = manager->nodeOfFile(file(4));
    EXPECT_LT(partly->xLeft(), 500);
    EXPECT_FALSE(partly->hidden());
    EXPECT_TRUE(manager->nodeOfFile(file(5))->hidden());
    EXPECT_FLOAT_EQ(cur->x(), -700);  // the layout never moves the current node
}

TEST_F(NodeManagerTest, NeighboursFollowAPresentedImageFrameByFrame) {
    window.manager = manager.get();
    manager->addFile(file(1));
    manager->seekToIndex(2);
    manager->updateVisibleNodes();
    ViewNode* cur = manager->current();
    ViewNode* next = manager->nodeOfFile(file(4));
    ASSERT_NE(cur, nullptr);
    ASSERT_NE(next, nullptr);
    cur->x(250);
    NodeAnimation(&window).presentNode(cur);
    cur->updateAtTime(0);
    cur->updateAtTime(0.1);
    EXPECT_GT(cur->x(), 0);
    EXPECT_LT(cur->x(), 250);
    EXPECT_FLOAT_EQ(next->xLeft(), cur->xRight() + 50);
    int titles = window.titles;
    cur->updateAtTime(0.4);
    EXPECT_FLOAT_EQ(next->x(), 1050);
    EXPECT_EQ(window.titles, titles + 1);  // once, at the end
}

TEST_F(NodeManagerTest, AnUnsupportedFileIsListedAloneAndShownAsAFailure) {
    std::string notes = path("notes.txt").toStdString();
    StderrCapture capture;
    manager->addFile(notes);
    settle();
    std::string out = capture.text();

    ASSERT_EQ(manager->count(), 1);
    EXPECT_EQ(manager->currentFile(), notes);
    ViewNode* node = manager->nodeOfFile(notes);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(manager->failureOf(notes), nullptr);
    EXPECT_THAT(*manager->failureOf(notes), testing::HasSubstr("not an image file"));
    EXPECT_GT(node->originWidth(), 0) << "the failure is drawn in the image's place";
    EXPECT_EQ(window.titles, 1) << "the title is told once";
    EXPECT_EQ(errorLines(out, notes), 1) << out;
}

// Files that fail in different ways, each opened alone: the reason is kept
// and logged once with the file's name, the node shows it, and drawing the
// node again and again decodes nothing more.
TEST_F(NodeManagerTest, FailedLoadsAreRememberedOnceWithTheirReason) {
    QImage image(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) image.setPixel(x, y, qRgb(x, y, x ^ y));
    ASSERT_TRUE(image.save(path("whole.png")));
    QFile whole(path("whole.png"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray png = whole.readAll();
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("truncated.png", png.left(png.size() / 2));  // the header reads, the pixels do not
    write("empty.png", QByteArray());
    write("locked.png", png);
    QFile::setPermissions(path("locked.png"), QFileDevice::WriteOwner);
    ASSERT_EQ(::mkfifo(path("pipe.png").toUtf8().constData(), 0644), 0);  // never opened
    const std::string hostile = path("evil\x1b[2J\n\u202egnp.png").toStdString();
    write(QString::fromStdString(hostile).mid(dir.path().size() + 1), png.left(40));

    struct Row {
        std::string file;
        const char* reason;
    } rows[] = {
        {path("truncated.png").toStdString(), "damaged image data"},
        {path("empty.png").toStdString(), "not an image file"},
        {path("pipe.png").toStdString(), "not a regular file"},
        {path("missing.png").toStdString(), "No such file or directory"},
        {hostile, "damaged image data"},
        {path("locked.png").toStdString(), ::geteuid() == 0 ? "" : "Permission denied"},
    };
    for (const Row& row : rows) {
        if (!*row.reason) continue;  // root reads any file
        SCOPED_TRACE(row.file);
        manager->clear();
        window.titles = 0;
        StderrCapture capture;
        manager->addFiles({row.file});
        manager->seekToIndex(0);
        ASSERT_TRUE(waitFor([&] { return manager->failureOf(row.file) != nullptr; }));
        EXPECT_THAT(*manager->failureOf(row.file), testing::HasSubstr(row.reason));
        ViewNode* node = manager->nodeOfFile(row.file);
        ASSERT_NE(node, nullptr);
        orra::Sprite* picture = node->content()->sprite();
        ASSERT_NE(picture, nullptr);
        EXPECT_GT(node->originWidth(), 0);
        // Drawing asks for the frame at every refresh: the picture is there,
        // nothing is decoded again, nothing more is logged.
        view->makeContextCurrent();
        for (int frame = 0; frame < 30; ++frame) EXPECT_NE(picture->textureAtFrame(0), nullptr);
        // Requested again after being released: shown again, not decoded again.
        manager->freeNodeAtIndex(0);
        manager->seekToIndex(0);
        EXPECT_NE(node->content()->sprite(), nullptr);
        settle();
        const std::string out = capture.text();
        EXPECT_EQ(errorLines(out, row.file), 1) << out;
        EXPECT_THAT(out, testing::HasSubstr(row.reason));
        EXPECT_EQ(window.titles, 1);
    }
}

TEST_F(NodeManagerTest, AFailedFileDoesNotStopTheNextOne) {
    QFile bad(path("img5.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("\x89PNG\r\n\x1a\n broken");
    bad.close();
    StderrCapture capture;
    manager->addFile(file(5));
    settle();
    EXPECT_NE(manager->failureOf(file(5)), nullptr);
    manager->seekToNext();
    settle();
    EXPECT_EQ(manager->failureOf(file(6)), nullptr);
    ASSERT_NE(imageAt(5), nullptr);
    EXPECT_FLOAT_EQ(imageAt(5)->width(), 106);
}

TEST_F(NodeManagerTest, AFolderThatCannotBeListedSaysWhy) {
    const std::string locked = path("locked").toStdString();
    QDir(dir.path()).mkdir("locked");
    QImage(4, 4, QImage::Format_ARGB32).save(path("locked/a.png"));
    ::chmod(locked.c_str(), 0);
    const bool root = ::access(locked.c_str(), R_OK) == 0;
    struct Row {
        std::string folder;
        const char* reason;
    } rows[] = {
        {locked, root ? "" : "Permission denied"},
        {dir.path().toStdString(), ""},
    };
    for (const Row& row : rows) {
        manager->clear();
        StderrCapture capture;
        manager->addFile(row.folder);
        EXPECT_EQ(manager->folderError(), row.reason) << row.folder;
        if (*row.reason) {
            EXPECT_EQ(manager->count(), 0);
            EXPECT_THAT(capture.text(),
                        testing::HasSubstr(std::string("cannot list the folder: ") + row.reason));
        }
    }
    ::chmod(locked.c_str(), 0755);
}

TEST(NodeManagerFailure, PictureNamesTheFileAndTheReasonInTheThemeColour) {
    const QImage picture =
        load_failure::image("/p/caf\xe9\n.png", "damaged image data", orra::Color(0, 1, 0, 1));
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 50);
    EXPECT_GT(picture.height(), 30);
    int green = 0, other = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            (c.green() > 0 && c.red() == 0 && c.blue() == 0) ? ++green : ++other;
        }
    EXPECT_GT(green, 100) << "text drawn in the given colour";
    EXPECT_EQ(other, 0) << "nothing in any other colour; the rest is transparent";
    EXPECT_EQ(load_failure::displayName("/p/caf\xe9\n.png").toStdString(), "caf\\xe9\\n.png");
    // A name far too long for one line is elided, not drawn into a huge picture.
    const QImage wide = load_failure::image("/p/" + std::string(5000, 'x') + ".png", "why",
                                            orra::Color(1, 1, 1, 1));
    EXPECT_LE(wide.width(), 1000);
}

TEST_F(NodeManagerTest, SvgFilesAreRasterizedAtTheirNaturalSize) {
    writeFile("a.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
              "<rect width='40' height='30' fill='red'/></svg>");
    writeFile("b.svg", "this is no svg");
    std::string good = path("a.svg").toStdString(), bad = path("b.svg").toStdString();
    manager->addFiles({good, bad});

    StderrCapture capture;
    manager->seekToIndex(0);
    ViewNode* node = manager->nodeOfFile(good);
    ASSERT_NE(node, nullptr);
    bool loaded = waitFor(
        [&] { return dynamic_cast<orra::ImageSprite*>(node->content()->sprite()) != nullptr; });
    waitFor([&] { return errorLines(capture.text(), bad) > 0; });
    settle();
    std::string out = capture.text();

    ASSERT_TRUE(loaded);
    EXPECT_FLOAT_EQ(node->originWidth(), 40);
    EXPECT_FLOAT_EQ(node->originHeight(), 30);
    EXPECT_EQ(imageAt(1), nullptr);
    EXPECT_EQ(errorLines(out, bad), 1) << out;
    EXPECT_EQ(errorLines(out, good), 0) << out;
}

// Folders of photos larger than the 1000 x 500 window: neighbours are held
// fitted to it, the current photo at full size, all within a texture budget.
class NodeManagerMemoryTest : public NodeManagerTest {
protected:
    static constexpr int kPhotos = 16;
    void SetUp() override {
        NodeManagerTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(QDir(dir.path()).mkdir("photos"));
        for (int i = 1; i <= kPhotos; ++i) {
            QImage image(1600, 1200, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 20, 200, 200));
            ASSERT_TRUE(image.save(QString::fromStdString(photo(i)), "JPEG", 80));
        }
        savedBudget = orra::TextureMemory::budget();
    }
    void TearDown() override {
        NodeManagerTest::TearDown();
        orra::TextureMemory::budget(savedBudget);
        QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
    }
    // photos/photo01.jpg ... photo16.jpg, indices 0 ... 15 of their folder.
    std::string photo(int i) const {
        return path(QString("photos/photo%1.jpg").arg(i, 2, 10, QChar('0'))).toStdString();
    }
    orra::Vector3 heldAt(int index) const {
        orra::ImageSprite* sprite = imageAt(index);
        return sprite ? sprite->heldSize() : orra::Vector3();
    }
    long long savedBudget = 0;
};

TEST_F(NodeManagerMemoryTest, ImagesAreFittedUntilTheCurrentOneIsShownLargerThanThat) {
    manager->addFile(photo(5));
    settle();
    const int k = manager->currentIndex();
    // 1600 x 1200 in 1000 x 500 fits at 0.42: the DCT's 4/8 covers it, for
    // the current image as for its neighbours.
    for (int i : {k - 3, k - 1, k, k + 1, k + 3})
        EXPECT_EQ(heldAt(i), orra::Vector3(800, 600, 0)) << i;
    ViewNode* shown = manager->nodeAtIndex(k);
    ASSERT_NE(shown, nullptr);
    EXPECT_FLOAT_EQ(shown->originWidth(), 1600);

    // Zoomed to what the fitted pixels hold: nothing more is decoded.
    shown->zoom(0.5f);
    manager->refreshCurrentScale();
    settle();
    EXPECT_EQ(heldAt(k), orra::Vector3(800, 600, 0));

    // Zoomed past them: the full image replaces the fitted one in place.
    shown->zoom(0.75f);
    const float width = shown->contentWidth();
    manager->refreshCurrentScale();
    EXPECT_TRUE(manager->isLoading(photo(5)));
    settle();
    EXPECT_EQ(heldAt(k), orra::Vector3(1600, 1200, 0));
    EXPECT_FLOAT_EQ(shown->contentWidth(), width);
    EXPECT_FLOAT_EQ(shown->zoom(), 0.75f);

    // Stepping on: the one left goes back to its fitted pixels, keeping its
    // zoom; the new current one stays fitted.
    manager->seekToIndex(k + 1);
    settle();
    EXPECT_EQ(heldAt(k), orra::Vector3(800, 600, 0));
    EXPECT_EQ(heldAt(k + 1), orra::Vector3(800, 600, 0));
    EXPECT_FLOAT_EQ(shown->zoom(), 0.75f);
    EXPECT_FLOAT_EQ(shown->originWidth(), 1600);

    // Back to it, still zoomed: full again.
    manager->seekToIndex(k);
    settle();
    EXPECT_EQ(heldAt(k), orra::Vector3(1600, 1200, 0));
}

TEST_F(NodeManagerMemoryTest, TheBudgetHoldsWhilePagingAndTheCurrentImageStays) {
    // Room for one full photo and two fitted ones, not six.
    const long long full = orra::TextureMemory::bytesFor(1600, 1200, true);
    const long long fitted = orra::TextureMemory::bytesFor(800, 600, true);
    const long long budget = orra::TextureMemory::used() + full + 2 * fitted + fitted / 2;
    orra::TextureMemory::budget(budget);
    orra::TextureMemory::resetPeak();
    manager->addFile(photo(1));
    settle();
    auto walk = [&](int from, int to) {
        const int step = from < to ? 1 : -1;
        for (int i = from; i != to + step; i += step) {
            manager->seekToIndex(i);
            settle();
            ASSERT_LE(orra::TextureMemory::used(), budget) << "at " << i;
            ASSERT_LE(orra::TextureMemory::peak(), budget) << "at " << i;
            EXPECT_EQ(heldAt(i), orra::Vector3(800, 600, 0)) << "the current image at " << i;
            // Every third image is looked at in full.
            if (i % 3 == 0) {
                ASSERT_NE(manager->nodeAtIndex(i), nullptr) << i;
                manager->nodeAtIndex(i)->setContentToOrigin();
                manager->refreshCurrentScale();
                settle();
                ASSERT_LE(orra::TextureMemory::peak(), budget) << "at " << i;
                EXPECT_EQ(heldAt(i), orra::Vector3(1600, 1200, 0)) << "zoomed in at " << i;
                manager->nodeAtIndex(i)->setContentToBestSize();
            }
            int neighbours = 0;
            for (int j = std::max(0, i - 3); j <= std::min(kPhotos - 1, i + 3); ++j)
                neighbours += j != i && imageAt(j);
            EXPECT_GE(neighbours, 1) << "at " << i;
        }
    };
    walk(0, kPhotos - 1);
    walk(kPhotos - 2, 0);  // the last one, zoomed, stays full while current
}

TEST_F(NodeManagerMemoryTest, TheLeastRecentlyShownImageGoesFirst) {
    // Three photos and room for two: one worker, so they attach in the order
    // current, next, the one after.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const long long fitted = orra::TextureMemory::bytesFor(800, 600, true);
    orra::TextureMemory::budget(orra::TextureMemory::used() + 2 * fitted + fitted / 2);
    manager->addFiles({photo(1), photo(2), photo(3)});
    manager->seekToIndex(0);
    settle();
    // Photo 3 came last and made room by releasing photo 2, the only one it could.
    EXPECT_EQ(decodedMap(), "101");
    // Back to photo 2: of photos 1 and 3 (neither current now), photo 1 was
    // shown longest ago and goes.
    manager->seekToIndex(1);
    settle();
    EXPECT_EQ(decodedMap(), "011");
    // Back to photo 1: photo 2 was shown after photo 3 came, so photo 3 goes.
    manager->seekToIndex(0);
    settle();
    EXPECT_EQ(decodedMap(), "110");
}

TEST_F(NodeManagerMemoryTest, DecodesRunCurrentFirstThenNextPreviousAndFurther) {
    // One worker, held busy while the requests queue up.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    QSemaphore gate;
    pool->start([&gate] { gate.acquire(); });
    std::vector<std::string> attached;
    manager->addFiles([&] {
        std::vector<std::string> paths;
        for (int i = 1; i <= kPhotos; ++i) paths.push_back(photo(i));
        return paths;
    }());
    struct Recorder : TestWindow {
        void updateTitle() override {
            for (int i = 0; i < manager->count(); ++i) {
                ViewNode* node = manager->nodeOfFile(manager->fileAtIndex(i));
                auto* sprite =
                    node ? dynamic_cast<orra::ImageSprite*>(node->content()->sprite()) : nullptr;
                if (sprite && std::find(order.begin(), order.end(), i) == order.end())
                    order.push_back(i);
            }
        }
        std::vector<int> order;
    } recorder;
    recorder.manager = manager.get();
    manager->window(&recorder);
    manager->seekToIndex(0);  // asks for 0 ... 3
    manager->seekToIndex(3);  // asks for 4 ... 6; 0 ... 3 wait already
    gate.release();
    settle();
    // The order follows where the user is now, not the order of asking.
    EXPECT_EQ(recorder.order, (std::vector<int>{3, 4, 2, 5, 1, 6, 0}));
    manager->window(&window);
}

TEST_F(NodeManagerMemoryTest, TheLaunchListsTheOpenedFolderAndDecodesItsFirstImageEarly) {
    const std::string folder = path("photos").toStdString();
    EarlyListing::begin(folder, QSize(1200, 900));
    ASSERT_TRUE(waitFor([&] { return EarlyDecode::ready(photo(1)); }));
    // Written after the launch listed the folder: the manager takes that listing
    // instead of listing again.
    QImage late(100, 100, QImage::Format_RGB32);
    late.fill(Qt::white);
    ASSERT_TRUE(late.save(path("photos/photo99.jpg"), "JPEG"));
    manager->addFile(folder);
    EXPECT_EQ(manager->count(), kPhotos);
    manager->seekToFirst();
    EXPECT_EQ(manager->currentFile(), photo(1));
    EXPECT_EQ(heldAt(0), orra::Vector3(1200, 900, 0)) << "the early decode is shown";
    EXPECT_FALSE(EarlyListing::take(folder)) << "taken once";
    EXPECT_FALSE(EarlyListing::take(path("elsewhere").toStdString())) << "never started";
    // Opened again later, the folder is listed anew.
    manager->clear();
    manager->addFile(folder);
    EXPECT_EQ(manager->count(), kPhotos + 1);
}

TEST_F(NodeManagerMemoryTest, TheLaunchDecodeIsShownAtOnceAndNeighboursWaitForTheFirstImage) {
    // The pool is kept busy: whatever shows now did not come from it.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    QSemaphore gate;
    pool->start([&gate] { gate.acquire(); });
    // Fitted to a screen larger than the window: the DCT's 6/8, not the 4/8
    // the manager would choose for its 1000 x 500 view.
    EarlyDecode::begin(photo(7), QSize(1200, 900));
    ASSERT_TRUE(waitFor([&] { return EarlyDecode::ready(photo(7)); }));
    manager->addFile(photo(7));
    const int k = manager->currentIndex();
    EXPECT_EQ(heldAt(k), orra::Vector3(1200, 900, 0));  // attached before any event ran
    EXPECT_FALSE(EarlyDecode::pending(photo(7)));
    EXPECT_EQ(EarlyDecode::take(photo(7), QSize(1000, 500), false), nullptr);  // taken once
    gate.release();
    settle();
    EXPECT_EQ(heldAt(k), orra::Vector3(1200, 900, 0));  // it covers the window: kept
    EXPECT_EQ(heldAt(k + 1), orra::Vector3(800, 600, 0));

    // An early decode smaller than the view is not taken.
    manager->clear();
    EarlyDecode::begin(photo(2), QSize(400, 300));
    ASSERT_TRUE(waitFor([&] { return EarlyDecode::ready(photo(2)); }));
    manager->addFile(photo(2));
    settle();
    EXPECT_TRUE(EarlyDecode::pending(photo(2)));
    EXPECT_EQ(heldAt(manager->currentIndex()), orra::Vector3(800, 600, 0));

    // Several workers, and still the first image arrives before any neighbour:
    // the neighbours' decodes start once it is shown.
    manager->clear();
    pool->setMaxThreadCount(4);
    std::vector<int> order;
    struct Recorder : TestWindow {
        void updateTitle() override {
            for (int i = 0; i < manager->count(); ++i) {
                ViewNode* node = manager->nodeOfFile(manager->fileAtIndex(i));
                auto* sprite =
                    node ? dynamic_cast<orra::ImageSprite*>(node->content()->sprite()) : nullptr;
                if (sprite && std::find(order->begin(), order->end(), i) == order->end())
                    order->push_back(i);
            }
        }
        std::vector<int>* order = nullptr;
    } recorder;
    recorder.manager = manager.get();
    recorder.order = &order;
    manager->window(&recorder);
    manager->addFile(photo(9));
    settle();
    ASSERT_GE(order.size(), 7u);
    EXPECT_EQ(order.front(), manager->currentIndex());
    manager->window(&window);
}

TEST_F(NodeManagerMemoryTest, ACancelledDecodeNeverReachesTheScreen) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    QSemaphore gate;
    pool->start([&gate] { gate.acquire(); });
    manager->addFile(photo(1));  // asks for 0 ... 3
    manager->seekToIndex(12);    // they leave the window before any decode ran
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(manager->isLoading(manager->fileAtIndex(i))) << i;
    gate.release();
    settle();
    for (int i = 0; i < 4; ++i) {
        ViewNode* node = manager->nodeOfFile(manager->fileAtIndex(i));
        ASSERT_NE(node, nullptr) << i;
        EXPECT_EQ(node->content()->sprite(), nullptr) << i;
    }
    for (int i = 9; i < kPhotos; ++i) EXPECT_NE(imageAt(i), nullptr) << i;
    // Nothing of the cancelled images was drawn: the scene shows photo 13 only.
    EXPECT_EQ(manager->loadedFiles().size(), 7u);
}

// Resident memory of this process, in bytes.
long long residentBytes() {
    long long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

TEST_F(NodeManagerMemoryTest, ADecodeUnderWayStopsWhenItsImageLeavesTheWindow) {
    // A 6000 x 6000 progressive JPEG of noise: libjpeg reads all its scans
    // into a coefficient buffer of some 100 MiB before the first row comes
    // out, which takes seconds.
    {
        QImage noise(6000, 6000, QImage::Format_RGB32);
        uint32_t seed = 12345;
        for (int y = 0; y < noise.height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                row[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
        }
        QImageWriter writer(path("slow.jpg"), "jpeg");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(noise));
    }
    const std::string slow = path("slow.jpg").toStdString();
    std::vector<std::string> files{slow};
    for (int i = 1; i <= kPhotos; ++i) files.push_back(photo(i));
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    manager->addFiles(files);
    StderrCapture capture;
    const long long before = residentBytes();
    manager->seekToIndex(0);  // the slow one first, on the one worker
    // Its coefficients are being read in.
    ASSERT_TRUE(waitFor([&] { return residentBytes() - before > (40LL << 20); }))
        << "the decode never started";
    ASSERT_TRUE(manager->isLoading(slow));

    manager->seekToIndex(12);  // the user moves on: index 0 leaves the window
    EXPECT_FALSE(manager->isLoading(slow));
    // The worker gives the slow image up and goes on to the images now
    // wanted: the current one arrives within two seconds of the move.
    QDeadlineTimer deadline(testsupport::kPatienceMs);
    while (!imageAt(12) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_NE(imageAt(12), nullptr) << "the worker was still decoding the image left behind";
    settle();
    // Nothing of the slow image reaches the screen, and giving it up is no failure.
    ASSERT_NE(manager->nodeOfFile(slow), nullptr);
    EXPECT_EQ(manager->nodeOfFile(slow)->content()->sprite(), nullptr);
    EXPECT_EQ(manager->failureOf(slow), nullptr);
    EXPECT_EQ(errorLines(capture.text(), slow), 0) << capture.text();
    EXPECT_EQ(capture.text().find("cannot decode image"), std::string::npos)
        << "a stopped decode is logged as a failed one: " << capture.text();
}

TEST_F(NodeManagerTest, DestroyingTheManagerWhileImagesDecodeDropsTheResults) {
    manager->addFile(file(10));  // seven decodes under way
    manager.reset();
    EXPECT_EQ(scene->rootNode()->subnodeCount(), 0);
    settle();
    EXPECT_EQ(window.titles, 0);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
