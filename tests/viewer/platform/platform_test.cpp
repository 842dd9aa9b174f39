// The viewer on the display set-ups users have beyond a plain X server: a scaled
// (HiDPI) screen and a Wayland compositor. Each ctest entry runs one filter of these
// tests in its own environment (see CMakeLists.txt).
#include <QFile>
#include <QOpenGLWidget>

#include "tests/support/colour.h"
#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"
#include "viewer/node/load_failure.h"
#include "viewer/node/node_manager.h"

namespace {

using testsupport::near;

const QColor kRed(255, 0, 0), kBlue(0, 0, 255);

// Collects Qt's warnings, so a test can require that none were printed.
QStringList* g_warnings = nullptr;
void collect(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg && g_warnings) g_warnings->push_back(msg);
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

}  // namespace

// Under QT_SCALE_FACTOR=2.
TEST_F(WindowTest, HiDpiShowsOneImagePixelPerDevicePixelAtOriginalSize) {
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
    // Alternate black and white columns: at 1:1 neighbouring device pixels differ.
    QImage stripes(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) stripes.setPixel(x, y, x % 2 ? 0xffffffff : 0xff000000);
    ASSERT_TRUE(stripes.save(dir.path() + "/stripes.png"));
    MuraWindow* w = open(path("stripes.png"));
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    w->setOriginSize();
    const QImage frame = render(w, 1.0);
    ASSERT_EQ(frame.size(), w->view()->size() * 2) << "the framebuffer has the device's resolution";

    const int cx = frame.width() / 2, cy = frame.height() / 2;
    int changes = 0;
    for (int x = cx - 20; x < cx + 20; ++x)
        changes += (qGray(frame.pixel(x, cy)) > 128) != (qGray(frame.pixel(x + 1, cy)) > 128);
    EXPECT_GE(changes, 38) << "each image column should cover exactly one device pixel";
    // The whole image is 64 device pixels wide, not 128.
    EXPECT_EQ(qGray(frame.pixel(cx - 40, cy)), qGray(frame.pixel(cx - 60, cy)));
    EXPECT_TRUE(w->windowTitle().endsWith("100% - 64x64")) << w->windowTitle().toStdString();
}

// The rows of img holding pixels within 12 of colour (opaque ones only), as
// (first, last); (-1, -1) when none does.
std::pair<int, int> rowsOf(const QImage& img, QColor colour) {
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() < 250 || std::abs(c.red() - colour.red()) > 12 ||
                std::abs(c.green() - colour.green()) > 12 ||
                std::abs(c.blue() - colour.blue()) > 12)
                continue;
            if (first < 0) first = y;
            last = y;
            break;
        }
    return {first, last};
}

// Under QT_SCALE_FACTOR=2.
TEST_F(WindowTest, HiDpiShowsAFailedFileAtItsSizeInPoints) {
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
    QFile notes(dir.path() + "/notes.png");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not an image");
    notes.close();
    MuraWindow* w = open(path("notes.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->nodes()->failureOf(path("notes.png")) != nullptr; },
                                testsupport::kPatienceMs));
    mosa::ViewNode* node = w->nodes()->nodeOfFile(path("notes.png"));
    ASSERT_NE(node, nullptr);

    // The same picture for a plain screen, one pixel per point.
    const orra::Color c = w->textColor();
    const QImage plain =
        load_failure::image(path("notes.png"), *w->nodes()->failureOf(path("notes.png")), c);
    EXPECT_NEAR(node->originWidth(), 2 * plain.width(), 4)
        << "drawn with two device pixels per point";
    EXPECT_NEAR(node->originHeight(), 2 * plain.height(), 4);
    EXPECT_NEAR(node->contentWidth(), node->originWidth(), 1) << "and shown at that size";

    // On screen the text stands twice as tall, in device pixels, as on the plain picture.
    const QColor text = QColor::fromRgbF(c.r, c.g, c.b);
    const QImage shown = render(w, 1.0);
    const int cy = shown.height() / 2, band = int(node->originHeight());
    const auto [top, bottom] = rowsOf(shown.copy(0, cy - band, shown.width(), 2 * band), text);
    const auto [plainTop, plainBottom] = rowsOf(plain, text);
    ASSERT_GE(top, 0) << "the name is drawn";
    ASSERT_GE(plainTop, 0);
    const double ratio = double(bottom - top + 1) / double(plainBottom - plainTop + 1);
    EXPECT_GT(ratio, 1.7);
    EXPECT_LT(ratio, 2.3);
}

// Under a Wayland compositor (QT_QPA_PLATFORM=wayland).
TEST_F(WindowTest, WaylandOpensStepsAndClosesWithoutWarnings) {
    ASSERT_EQ(QGuiApplication::platformName(), "wayland");
    QStringList warnings;
    g_warnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(collect);

    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 300, 200, kRed));
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/b.png", 300, 200, kBlue));
    MuraWindow* w = open(path("a.png"));
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    QImage frame = render(w, 1.0);
    EXPECT_TRUE(near(frame.pixel(frame.width() / 2, frame.height() / 2), kRed));

    QTest::keyClick(w->view(), Qt::Key_Right);
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    frame = render(w, 1.0);
    EXPECT_EQ(w->currentFile(), path("b.png"));
    EXPECT_TRUE(near(frame.pixel(frame.width() / 2, frame.height() / 2), kBlue));

    w->close();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return delegate->muraWindows().empty(); }, testsupport::kPatienceMs));
    qInstallMessageHandler(previous);
    g_warnings = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}
