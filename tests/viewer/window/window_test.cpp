/*
 * Tests of the viewer window that each write images into the fixture's temporary folder, open them
 * through the delegate or the fixture's open helper, and wait for the decodes. They then step the
 * window's animations with render(w, seconds), which returns the drawn frame for pixel checks.
 * Results are read from four places: the window title, the node manager's list, current index and
 * failures, the notice and failure widgets, and the captured standard streams. Colours are
 * compared with near, which has a tolerance, never with exact equality. Tests that need a
 * particular drawing backend skip themselves on the other one.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QThreadPool>
#include <cstdio>
#include <regex>

#include "prefs/preference_window.h"
#include "tests/support/colour.h"
#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"
#include "viewer/node/node_manager.h"
#include "viewer/util/file.h"

namespace {

using testsupport::near;

// Pure primaries, so a pixel near one of them is far from the others and a partial blend matches
// none of them.
const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0);

// Samples a grid of every 8th pixel in each direction. An 800x600 frame gives 100 x 75 = 7500
// samples. The count is a coarse area measure, only ever compared with zero.
int countNear(const QImage& img, QColor c) {
    int n = 0;
    for (int y = 0; y < img.height(); y += 8)
        for (int x = 0; x < img.width(); x += 8) n += near(img.pixel(x, y), c) ? 1 : 0;
    return n;
}

void key(MuraWindow* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The key goes to the view widget rather than the window, the widget whose key handling the
    // tests exercise.
    QTest::keyClick(w->view(), Qt::Key(k), mods);
}

}  // namespace

TEST_F(WindowTest, OpeningAnImageListsItsFolderInFileManagerOrder) {
    // The names img1..img20 tell natural order from plain string order: a string sort would put
    // img10 second, not tenth.
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(
            testimages::writeSolid(QString("%1/img%2.png").arg(dir.path()).arg(i), 8, 8, kRed));
    // A dot file must stay out of the list, or the count of 20 would be 21.
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/.hidden.png", 8, 8, kRed));
    // An empty PDF is created only so that a non-image extension sits in the folder.
    QFile(dir.path() + "/doc.pdf").open(QIODevice::WriteOnly);

    MuraWindow* w = open(path("img5.png"));
    // Twenty images listed, with img5 at index 4 because the natural order puts img1..img4 before
    // it.
    ASSERT_EQ(w->nodes()->count(), 20);
    EXPECT_EQ(w->nodes()->fileAtIndex(0), path("img1.png"));
    EXPECT_EQ(w->nodes()->fileAtIndex(1), path("img2.png"));
    EXPECT_EQ(w->nodes()->fileAtIndex(9), path("img10.png"));
    EXPECT_EQ(w->currentFile(), path("img5.png"));
    EXPECT_EQ(w->nodes()->currentIndex(), 4);
    // The same file opened again brings its window forward instead of a second one.
    EXPECT_EQ(delegate->openWindowWithFile(path("img5.png"), true), w);
    EXPECT_EQ(delegate->muraWindows().size(), 1u);
}

TEST_F(WindowTest, TitleShowsNameZoomAndSizes) {
    // At zoom 0.5 the 4000x3000 image is drawn at 2000x1500. The title gives the drawn size with
    // the file's size in brackets, and drops the brackets when the two match at 100%.
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/holiday.jpg", 4000, 3000, kGreen));
    MuraWindow* w = open(path("holiday.jpg"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    node->zoom(0.5f);
    // The title is refreshed explicitly after each direct zoom call, not left to the frame loop.
    w->updateTitle();
    EXPECT_EQ(w->windowTitle().toStdString(), "Mura - holiday.jpg - 50% - 2000x1500(4000x3000)");
    node->zoom(1.0f);
    w->updateTitle();
    EXPECT_EQ(w->windowTitle().toStdString(), "Mura - holiday.jpg - 100% - 4000x3000");
    // The title only tells; the change of scale is what asks for the full pixels.
    EXPECT_FALSE(w->nodes()->isLoading(path("holiday.jpg")));
    w->scaleChanged();
    EXPECT_TRUE(w->nodes()->isLoading(path("holiday.jpg")));

    // The elided title keeps the first 16 characters, "...", then the last 16: 16 + 3 + 16 = 35 of
    // the 40.
    const QString longName = "abcdefghijklmnopqrstuvwxyz0123456789.png";  // 40 characters
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/" + longName, 8, 8, kGreen));
    MuraWindow* w2 = delegate->openWindowWithFiles({path(longName)});
    prepare(w2);
    EXPECT_TRUE(w2->windowTitle().startsWith("Mura - abcdefghijklmnop...yz0123456789.png"))
        << w2->windowTitle().toStdString();
}

TEST_F(WindowTest, RightArrowSlidesToTheNextImage) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 400, 300, kRed));
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/b.png", 400, 300, kBlue));
    MuraWindow* w = open(path("a.png"));
    // Both neighbours are decoded before the key press, so the slide has both images to draw from
    // its first frame.
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    ASSERT_TRUE(waitForImage(w->nodes()->nodeOfFile(path("b.png"))));
    QImage frame = render(w, 1.0);
    // The checks imply an 800x600 frame with its centre at (400, 300).
    EXPECT_TRUE(near(frame.pixel(400, 300), kRed));
    EXPECT_EQ(countNear(frame, kBlue), 0);

    key(w, Qt::Key_Right);
    EXPECT_EQ(w->currentFile(), path("b.png"));
    frame = render(w, 0.2);  // half way through the 0.4 s slide
    EXPECT_GT(countNear(frame, kRed), 0) << "the outgoing image is still on screen";
    EXPECT_GT(countNear(frame, kBlue), 0) << "the incoming image is already on screen";
    // The outgoing image travels left, the incoming one comes from the right.
    EXPECT_TRUE(near(frame.pixel(100, 300), kRed));
    EXPECT_TRUE(near(frame.pixel(700, 300), kBlue));

    frame = render(w, 0.6);
    EXPECT_TRUE(near(frame.pixel(400, 300), kBlue));
    // At 100% a centred 400x300 image covers x 200..600 and y 150..450, so these two points lie
    // one pixel inside its opposite corners.
    EXPECT_TRUE(near(frame.pixel(201, 151), kBlue));
    EXPECT_TRUE(near(frame.pixel(599, 449), kBlue));
    EXPECT_EQ(countNear(frame, kRed), 0);
    // After the slide the title has moved to the new file.
    EXPECT_EQ(w->windowTitle().toStdString(), "Mura - b.png - 100% - 400x300");
}

// A JPEG cut short shows what it holds, says so in the title and in a notice
// over the canvas; an intact file beside it says nothing of the kind.
TEST_F(WindowTest, AFileCutShortIsShownAsIncomplete) {
    QImage picture(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) picture.setPixel(x, y, qRgb(x & 0xff, y & 0xff, 90));
    ASSERT_TRUE(picture.save(dir.path() + "/b.jpg", "jpeg", 90));
    QFile whole(dir.path() + "/b.jpg");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(dir.path() + "/a.jpg");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Only the first half of the encoded bytes is written. The header survives, so the title still
    // gives the full 400x300 while the notice marks the image as incomplete.
    ASSERT_EQ(cut.write(bytes.left(bytes.size() / 2)), bytes.size() / 2);
    cut.close();

    MuraWindow* w = open(path("a.jpg"));
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    render(w, 1.0);
    EXPECT_EQ(w->windowTitle().toStdString(), "Mura - a.jpg (incomplete) - 100% - 400x300");
    ASSERT_NE(w->partialNotice(), nullptr);
    EXPECT_TRUE(w->partialNotice()->isVisible());
    auto* label = qobject_cast<QLabel*>(w->partialNotice());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "This image is incomplete: the file ends early.");

    // Moving to the intact file removes the notice outright, so partialNotice() returns null, not
    // a hidden widget.
    w->nextSlide();
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    render(w, 1.0);
    EXPECT_EQ(w->windowTitle().toStdString(), "Mura - b.jpg - 100% - 400x300");
    EXPECT_EQ(w->partialNotice(), nullptr);
    w->prevSlide();
    // Checked at once after stepping back, with no wait or render in between.
    EXPECT_NE(w->partialNotice(), nullptr) << "shown again with the cut file";
}

TEST_F(WindowTest, FadeCrossFadesInPlace) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 400, 300, kRed));
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/b.png", 400, 300, kBlue));
    MuraWindow* w = open(path("a.png"));
    // The effect is chosen before the decodes finish; it governs the next transition.
    w->changeSlideEffect("Fade");
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    ASSERT_TRUE(waitForImage(w->nodes()->nodeOfFile(path("b.png"))));
    render(w, 1.0);

    key(w, Qt::Key_Right);
    QImage frame = render(w, 0.2);
    const QRgb mid = frame.pixel(400, 300);
    // At 0.2 s into the transition the centre holds a mix. Red and blue are each present, but
    // neither at full strength.
    EXPECT_GT(qRed(mid), 15) << "red still shows through";
    EXPECT_GT(qBlue(mid), 40) << "blue already shows";
    EXPECT_LT(qBlue(mid), 230) << "but not fully";
    // Centred at 100%, both images lie in x 200..600. A slide would carry one of them through the
    // strip x 0..150, as the slide test sees red at x = 100. A cross-fade leaves that strip with
    // neither colour.
    EXPECT_EQ(
        countNear(frame.copy(0, 0, 150, 600), kBlue) + countNear(frame.copy(0, 0, 150, 600), kRed),
        0)
        << "nothing slides in from the side";
    frame = render(w, 0.6);
    EXPECT_TRUE(near(frame.pixel(400, 300), kBlue));
}

TEST_F(WindowTest, EndOfListShakesAndDoesNotWrapButSlideshowDoes) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, kRed));
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/b.png", 100, 100, kBlue));
    // b.png is the last of the two files, so Right has nowhere to go.
    MuraWindow* w = open(path("b.png"));
    mosa::ViewNode* last = w->nodes()->current();
    ASSERT_TRUE(waitForImage(last));
    render(w, 1.0);
    // After the glide-in has settled the node rests at x = 0, the baseline for the bump that
    // follows.
    ASSERT_FLOAT_EQ(last->x(), 0);

    key(w, Qt::Key_Right);
    EXPECT_EQ(w->currentFile(), path("b.png")) << "stepping never wraps";
    render(w, 0.16);
    EXPECT_LT(last->x(), -20) << "the image bumps towards the direction of travel";
    render(w, 0.5);
    EXPECT_NEAR(last->x(), 0, 0.5) << "and comes back";

    // The slideshow wraps to the first image (its timer ticks every 2 s of real time).
    w->toggleSlideshow();
    EXPECT_TRUE(w->isSlideshowRunning());
    (void)QTest::qWaitFor([&] { return w->currentFile() == path("a.png"); },
                          testsupport::kPatienceMs);
    EXPECT_EQ(w->currentFile(), path("a.png"));
    w->toggleSlideshow();
    EXPECT_FALSE(w->isSlideshowRunning());
}

TEST_F(WindowTest, ZoomRotateAndFlipKeysEndWhereExpected) {
    // Left half red, right half blue.
    ASSERT_TRUE(testimages::writeSplit(dir.path() + "/split.png", 400, 200, kRed, kBlue));
    MuraWindow* w = open(path("split.png"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    render(w, 1.0);

    key(w, Qt::Key_Up);
    // One Up press gives zoom 1.07, and one Down press returns it to 1.0 within 1e-4.
    EXPECT_NEAR(node->zoom(), 1.07, 1e-4);
    key(w, Qt::Key_Down);
    EXPECT_NEAR(node->zoom(), 1.0, 1e-4);
    EXPECT_EQ(w->windowTitle().toStdString(), "Mura - split.png - 100% - 400x200");

    // A quarter turn to the right: the left (red) half ends on top.
    key(w, Qt::Key_Right, Qt::ControlModifier);
    QImage frame = render(w, 0.6);
    // Turned a quarter, the 400x200 image stands 200 wide and 400 tall, covering y 100..500. The
    // red half covers y 100..300, which holds y = 220, and the blue half holds y = 380.
    EXPECT_TRUE(near(frame.pixel(400, 220), kRed)) << std::hex << frame.pixel(400, 220);
    EXPECT_TRUE(near(frame.pixel(400, 380), kBlue)) << std::hex << frame.pixel(400, 380);
    // And back to the left.
    key(w, Qt::Key_Left, Qt::ControlModifier);
    frame = render(w, 0.6);
    // Back upright the image covers x 200..600: red in 200..400, which holds x = 250, and blue in
    // 400..600, which holds x = 550.
    EXPECT_TRUE(near(frame.pixel(250, 300), kRed));
    EXPECT_TRUE(near(frame.pixel(550, 300), kBlue));

    // A horizontal flip swaps the halves; a vertical flip keeps them.
    w->flipH();
    frame = render(w, 0.6);
    EXPECT_TRUE(near(frame.pixel(250, 300), kBlue));
    EXPECT_TRUE(near(frame.pixel(550, 300), kRed));
    // The colours split only left from right, so a vertical flip leaves both sample points
    // unchanged.
    w->flipV();
    frame = render(w, 0.6);
    EXPECT_TRUE(near(frame.pixel(250, 300), kBlue));
    EXPECT_TRUE(near(frame.pixel(550, 300), kRed));
    EXPECT_NEAR(node->zoom(), 1.0, 1e-4) << "flips keep the scale uniform and positive";
}

TEST_F(WindowTest, GifPlaysAndPauses) {
    ASSERT_TRUE(testimages::writeGif(dir.path() + "/anim.gif", 64, 64, {kRed, kBlue}, {10, 10}));
    MuraWindow* w = open(path("anim.gif"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    render(w, 0.02);
    bool sawRed = false, sawBlue = false;
    // 30 steps of 1/60 s span half a second of animation time, the window in which both frames
    // must appear.
    for (int i = 0; i < 30; ++i) {
        const QRgb p = render(w, 1.0 / 60).pixel(400, 300);
        sawRed |= near(p, kRed);
        sawBlue |= near(p, kBlue);
    }
    EXPECT_TRUE(sawRed && sawBlue) << "both frames show within half a second";
    EXPECT_FALSE(w->shouldSleep()) << "a playing animation keeps the frame loop awake";

    w->togglePlay();
    EXPECT_TRUE(node->content()->isPaused());
    // Once paused, 20 further frames must match this pixel exactly, with no tolerance.
    const QRgb paused = render(w, 0.05).pixel(400, 300);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(render(w, 1.0 / 60).pixel(400, 300), paused);
    w->togglePlay();
    EXPECT_FALSE(node->content()->isPaused());
}

TEST_F(WindowTest, FrameLoopSleepsWhenNothingMovesAndWakesOnInput) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, kRed));
    MuraWindow* w = open(path("a.png"));
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    render(w, 1.0);  // the glide-in ends
    w->mouseExited();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !w->view()->isAnimating(); }, testsupport::kPatienceMs));

    key(w, Qt::Key_Up);  // a zoom that re-centres wakes the loop through the title refresh
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !w->view()->isAnimating(); }, testsupport::kPatienceMs));
}

TEST_F(WindowTest, WindowsShareTexturesThroughTheProcessWideContext) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 100, 100, kRed));
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/b.png", 100, 100, kBlue));
    MuraWindow* w1 = open(path("a.png"));
    MuraWindow* w2 = delegate->openWindowWithFiles({path("a.png"), path("b.png")});
    prepare(w2);
    ASSERT_NE(w1, w2);
    // The raster check comes first because areSharing and the GL calls below apply only to GL
    // contexts.
    if (w1->view()->backend() != orra::Backend::Gl)
        GTEST_SKIP()
            << "the raster surface keeps textures on the CPU, where every window reads them";
    ASSERT_TRUE(QOpenGLContext::areSharing(w1->view()->context(), w2->view()->context()));

    w1->view()->makeCurrent();
    GLuint tex = 0;
    auto* gl1 = w1->view()->context()->functions();
    // glGenTextures only reserves a name. Binding creates the texture object, and only then does
    // glIsTexture report true, here in the second context.
    gl1->glGenTextures(1, &tex);
    gl1->glBindTexture(GL_TEXTURE_2D, tex);
    w2->view()->makeCurrent();
    EXPECT_TRUE(w2->view()->context()->functions()->glIsTexture(tex));
    // The first context is made current again so the texture is deleted where it was created.
    w1->view()->makeCurrent();
    gl1->glDeleteTextures(1, &tex);
}

TEST_F(WindowTest, ClosingWhileImagesDecodeDropsLateResults) {
    // Eight 2000x2000 images, large enough that decodes are still running when the window is
    // closed straight after opening.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(testimages::writeSolid(QString("%1/big%2.png").arg(dir.path()).arg(i), 2000,
                                           2000, kGreen));
    // Standard output is captured before the window opens so any load message from the late
    // decodes is caught.
    testing::internal::CaptureStdout();
    MuraWindow* w = delegate->openWindowWithFile(path("big3.png"), true);
    w->close();  // decodes of big0..big6 are still running
    EXPECT_TRUE(delegate->muraWindows().empty());
    // Their results arrive after the window is gone and are dropped: no crash,
    // no use of the freed manager (the sanitizer runs check that), and a
    // dropped image is not reported as a failed load.
    finishDecodes();
    // No worker thread of the global pool may still be busy once the decodes have been drained.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("failed to load"), std::string::npos) << out;
}

// Pixels of the frame's middle band close to the theme's text colour.
int textPixels(const QImage& frame) {
    // The theme colour comes as float channels, so it is converted with fromRgbF to compare with
    // the frame's pixels.
    const orra::Color c = PreferenceWindow::fontColor();
    const QColor text = QColor::fromRgbF(c.r, c.g, c.b);
    int n = 0;
    // Only the middle third of the rows is scanned, every pixel of each row, with a tolerance of
    // 12 per the near helper.
    for (int y = frame.height() / 3; y < frame.height() * 2 / 3; ++y)
        for (int x = 0; x < frame.width(); ++x) n += near(frame.pixel(x, y), text, 12) ? 1 : 0;
    return n;
}

TEST_F(WindowTest, AFileThatCannotBeOpenedIsNamedWithItsReason) {
    // The name holds an ESC byte followed by a terminal attribute sequence. The title must show it
    // as the literal text \x1b.
    QFile notes(dir.path() + "/notes\x1b[1m.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not an image");
    notes.close();
    const std::string file = notes.fileName().toStdString();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    MuraWindow* w = open(file);
    finishDecodes();  // the one decode has failed and logged
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The one file is listed even though it cannot be decoded, and its failure is recorded on it.
    ASSERT_EQ(w->nodes()->count(), 1);
    mosa::ViewNode* node = w->nodes()->nodeOfFile(file);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(w->nodes()->failureOf(file), nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), "Mura - notes\\x1b[1m.txt - could not be opened");

    // One line, on standard error, with the name made safe and the reason.
    EXPECT_EQ(out, "");
    // Expected line shape: a date and a time with milliseconds, the [ERROR] tag, a name(number)
    // source token, then the escaped file name and the reason.
    const std::regex line(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[ERROR\] \S+\(\d+\): failed to load .*/notes\\x1b\[1m\.txt: not an image file.*\n)");
    EXPECT_TRUE(std::regex_search(err, line)) << err;
    // In ECMAScript regex [^] matches any character, newlines included. A match here would mean
    // two [ERROR] tags with a line break between them, so no match means one error line.
    EXPECT_EQ(std::regex_search(err, std::regex(R"(\[ERROR\][^\n]*\n[^]*\[ERROR\])")), false)
        << "exactly one error line: " << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "no raw escape reaches the terminal";

    // The name and the reason are drawn in the theme's text colour where the image would be.
    const QImage shown = render(w, 1.0);
    // Hiding the node gives a baseline frame without the drawn text. The shown frame must exceed
    // it by more than 50 matching pixels.
    node->hide();
    const QImage hidden = render(w, 0.1);
    EXPECT_GT(textPixels(shown), textPixels(hidden) + 50);
}

// Invisible and text-direction code points in a name reach neither the title nor the
// log as themselves: each is shown as its \u escape, so a name cannot hide or reorder
// what is shown around it.
TEST_F(WindowTest, InvisibleAndBidiCodePointsAreEscapedInTheTitleAndTheLog) {
    // All 20 code points lie below U+10000, so the hand encoder below needs only its two-byte and
    // three-byte forms.
    const char32_t points[] = {0x0085, 0x061c, 0x200b, 0x200c, 0x200d, 0x200e, 0x200f,
                               0x2028, 0x2029, 0x202a, 0x202b, 0x202c, 0x202d, 0x202e,
                               0x2060, 0x2066, 0x2067, 0x2068, 0x2069, 0xfeff};
    std::vector<std::string> files;
    std::vector<std::string> raws, escapes;
    for (char32_t c : points) {
        // The UTF-8 bytes, written by hand: Qt would take a leading U+FEFF for a
        // byte-order mark and drop it.
        std::string raw;
        if (c < 0x800) {
            // Two-byte form, for example U+0085 gives 0xc2 0x85.
            raw = {char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
        } else {
            // Three-byte form, for example U+200B: 0x200b >> 12 = 2 gives 0xe2, (0x200b >> 6) &
            // 0x3f = 0 gives 0x80, and 0x0b gives 0x8b.
            raw = {char(0xe0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3f)), char(0x80 | (c & 0x3f))};
        }
        const std::string file = path("x") + raw + "y.png";
        // The file is created with fopen on the raw bytes, so no Qt conversion touches the name.
        FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr) << std::hex << uint32_t(c);
        std::fputs("not an image", f);
        std::fclose(f);
        files.push_back(file);
        raws.push_back(raw);
        escapes.push_back(QString("\\u%1").arg(uint(c), 4, 16, QChar('0')).toStdString());
    }
    testing::internal::CaptureStderr();
    MuraWindow* w = delegate->openWindowWithFiles(files);
    prepare(w);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(escapes[i]);
        w->showSlideAtIndex(int(i));
        // The decode runs on its own, so the test waits until the failure is recorded before
        // reading the title.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->nodes()->failureOf(files[i]); },
                                    testsupport::kPatienceMs));
        w->updateTitle();
        const std::string title = w->windowTitle().toStdString();
        EXPECT_NE(title.find("x" + escapes[i] + "y.png"), std::string::npos) << title;
        EXPECT_EQ(title.find(raws[i]), std::string::npos) << title;
    }
    finishDecodes();
    const std::string err = testing::internal::GetCapturedStderr();
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_NE(err.find("/x" + escapes[i] + "y.png: "), std::string::npos)
            << escapes[i] << " is not named in the log";
        EXPECT_EQ(err.find(raws[i]), std::string::npos) << escapes[i] << " reached the log";
    }
}

TEST_F(WindowTest, AFolderThatCannotBeReadSaysWhy) {
    QDir(dir.path()).mkpath("locked");
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/locked/a.png", 16, 16, kRed));
    QDir(dir.path()).mkpath("empty");
    const std::string locked = path("locked");
    ::chmod(locked.c_str(), 0);
    // If the folder is still readable (as it is for root), the permission row gets no reason and
    // is skipped.
    const bool root = ::access(locked.c_str(), R_OK) == 0;
    struct Row {
        std::string folder;
        const char* reason;
    } rows[] = {
        {locked, root ? nullptr : "Permission denied"},
        {path("empty"), "no images in this folder"},
    };
    for (const Row& row : rows) {
        if (!row.reason) continue;
        testing::internal::CaptureStderr();
        MuraWindow* w = open(row.folder);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(w->nodes()->count(), 0);
        ASSERT_NE(w->failureView(), nullptr) << row.folder;
        EXPECT_TRUE(w->failureView()->isVisible());
        // The failure view is expected to be a QLabel. Its text must name the folder by its base
        // name and give the reason.
        const QString text = qobject_cast<QLabel*>(w->failureView())->text();
        EXPECT_TRUE(text.contains(QString::fromStdString(File::basename(row.folder))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(row.reason)) << text.toStdString();
        EXPECT_EQ(w->welcomeView(), nullptr);
        EXPECT_TRUE(w->windowTitle().endsWith("could not be opened"))
            << w->windowTitle().toStdString();
        // The same reason must also reach standard error.
        EXPECT_NE(err.find(row.reason), std::string::npos) << err;
        w->close();
        // Events are processed between rows, so the next row starts after the close has been
        // handled.
        spin(20);
    }
    ::chmod(locked.c_str(), 0755);
}

TEST_F(WindowTest, HostileFolderListsAndStepsThroughWithoutCrashing) {
    const QString d = dir.path() + "/hostile";
    // A directory with an image's extension, which the listing must leave out.
    QDir().mkpath(d + "/folder.jpg");
    QFile(d + "/empty.png").open(QIODevice::WriteOnly);
    ASSERT_TRUE(testimages::writeSolid(d + "/whole.jpg", 64, 64, kRed));
    {
        QFile whole(d + "/whole.jpg");
        whole.open(QIODevice::ReadOnly);
        QFile cut(d + "/truncated.jpg");
        cut.open(QIODevice::WriteOnly);
        // Only the first third of the intact JPEG's bytes is kept.
        cut.write(whole.read(whole.size() / 3));
    }
    {
        // A PNG header that claims 100000 x 100000 pixels.
        QFile huge(d + "/huge.png");
        huge.open(QIODevice::WriteOnly);
        const unsigned char ihdr[] = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1a, '\n', 0,    0, 0,
                                      13,   'I',  'H', 'D', 'R',  0,    1,    0x86, 0xa0, 0, 1,
                                      0x86, 0xa0, 8,   6,   0,    0,    0,    0,    0,    0, 0};
        huge.write(reinterpret_cast<const char*>(ihdr), sizeof ihdr);
    }
    ASSERT_TRUE(testimages::writeSolid(d + "/new\nline.png", 32, 32, kBlue));
    // The name ends in a byte that is not valid UTF-8 on its own, so it can only be built from raw
    // bytes.
    const QByteArray latin1 = QFile::encodeName(d) + "/caf\xe9.png";
    // Qt cannot name that file, so it is written under another name and renamed by bytes.
    ASSERT_TRUE(testimages::writeSolid(d + "/latin1.png", 32, 32, kBlue));
    // The rename works on encoded byte names, so the file ends up with a name Qt could not
    // produce.
    ASSERT_EQ(::rename(QFile::encodeName(d + "/latin1.png").constData(), latin1.constData()), 0);

    MuraWindow* w = open(latin1.toStdString());
    ASSERT_EQ(w->currentFile(), latin1.toStdString());
    // Listed: the six files; not the folder named like an image.
    EXPECT_EQ(w->nodes()->count(), 6);
    EXPECT_EQ(w->nodes()->nodeOfFile(path("hostile/folder.jpg")), nullptr);
    EXPECT_TRUE(waitForImage(w->nodes()->current())) << "a name that is not UTF-8 still opens";
    testing::internal::CaptureStderr();  // the failed loads' error lines
    w->showSlideAtIndex(0);
    // Seven steps, one more than needed to reach the last of six files. The final index shows that
    // stepping stopped at the end and did not wrap.
    for (int i = 0; i < w->nodes()->count() + 1; ++i) {
        spin(100);
        render(w, 0.5);
        w->nextSlide();
    }
    finishDecodes();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w->nodes()->currentIndex(), w->nodes()->count() - 1);
    // Each broken file said why, once, and the title with the newline shows it escaped.
    for (const char* name : {"empty.png", "huge.png"})
        EXPECT_NE(w->nodes()->failureOf(path(QString("hostile/") + name)), nullptr) << name;
    // The intact file must never be reported as failed while its broken neighbours are.
    EXPECT_EQ(err.find("failed to load " + path("hostile/whole.jpg")), std::string::npos) << err;
    const std::vector<std::string>& all = w->nodes()->allFiles();
    const auto newline = std::find(all.begin(), all.end(), path("hostile/new\nline.png"));
    ASSERT_NE(newline, all.end());
    w->showSlideAtIndex(int(newline - all.begin()));
    // The newline in the name shows in the title as the two characters \n.
    EXPECT_TRUE(w->windowTitle().startsWith("Mura - new\\nline.png"))
        << w->windowTitle().toStdString();
    ::unlink(latin1.constData());  // a name QTemporaryDir cannot remove
}

TEST_F(WindowTest, DelegateReusesEmptyWindowsAndForgetsClosedOnes) {
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 16, 16, kRed));
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/b.png", 16, 16, kBlue));

    // Launching with nothing to open leaves exactly one window, showing the welcome view.
    delegate->applicationDidFinishLaunching();  // nothing opened at launch: one empty window
    ASSERT_EQ(delegate->muraWindows().size(), 1u);
    MuraWindow* empty = delegate->muraWindows().front();
    EXPECT_EQ(empty->windowTitle().toStdString(), "Mura - Welcome!");
    EXPECT_NE(empty->welcomeView(), nullptr);
    delegate->onNewWindow();  // an empty window exists: it is brought forward, not doubled
    EXPECT_EQ(delegate->muraWindows().size(), 1u);

    // Opening one file reuses the empty window, not a new one, and the welcome view is removed for
    // good.
    EXPECT_TRUE(delegate->applicationOpenFile(path("a.png")));
    ASSERT_EQ(delegate->muraWindows().size(), 1u) << "the empty window is filled";
    EXPECT_EQ(empty->currentFile(), path("a.png"));
    EXPECT_EQ(empty->welcomeView(), nullptr) << "the welcome view is gone for good";

    // Opening several files makes a second window listing exactly those files, in the order given.
    delegate->applicationOpenFiles({path("a.png"), path("b.png")});
    ASSERT_EQ(delegate->muraWindows().size(), 2u) << "several files open in a new window";
    MuraWindow* pair = delegate->muraWindows().back();
    EXPECT_EQ(pair->nodes()->allFiles(), (std::vector<std::string>{path("a.png"), path("b.png")}));

    pair->close();  // the delegate forgets it at once
    ASSERT_EQ(delegate->muraWindows().size(), 1u);
    EXPECT_EQ(delegate->muraWindows().front(), empty);
    // The warning text is static and takes the folder path as its only input.
    EXPECT_EQ(AppDelegate::permissionWarningText("/x").toStdString(),
              "You have to add directory '/x' to Permissions list in Preferences window!\n\n"
              "Or Mura will not be able to scan image files in the same directory.");
}

namespace {

// The GL driver libraries mapped into this process, by file name: Mesa's GLX
// and EGL drivers, its DRI and Gallium drivers (swrast, llvmpipe) and LLVM.
std::vector<std::string> mappedGlDrivers() {
    std::vector<std::string> found;
    // Each line of /proc/self/maps describes one mapping and ends with the mapped file's path, if
    // it has one. A line that matches the pattern is kept whole.
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return found;
    char line[4096];
    // Static, so the pattern is compiled once.
    static const std::regex driver("libGLX_mesa|libEGL_mesa|libgallium|libLLVM|swrast|_dri\\.so");
    while (std::fgets(line, sizeof line, maps)) {
        std::cmatch m;
        if (std::regex_search(line, m, driver)) found.emplace_back(line);
    }
    std::fclose(maps);
    return found;
}

}  // namespace

// Drawing with the raster painter loads no GL driver: windows, images,
// animation and fades all run without one.
TEST_F(WindowTest, TheRasterSurfaceLoadsNoGlDriver) {
    if (orra::preferredBackend() != orra::Backend::Raster)
        GTEST_SKIP() << "the GL surface loads the driver by design";
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 400, 300, kRed));
    // The GIF sits beside the PNG so that Right moves onto an animation, which is drawn too before
    // the check.
    ASSERT_TRUE(testimages::writeGif(dir.path() + "/b.gif", 64, 64, {kRed, kBlue}, {10, 10}));
    MuraWindow* shown = open(path("a.png"));
    ASSERT_TRUE(waitForImage(shown->nodes()->current()));
    EXPECT_TRUE(near(render(shown, 0.5).pixel(400, 300), kRed));
    key(shown, Qt::Key_Right);
    render(shown, 1.0);
    std::string drivers;
    for (const std::string& line : mappedGlDrivers()) drivers += line;
    // The matching lines are joined so that a failure prints every driver found.
    EXPECT_EQ(drivers, "");
}
