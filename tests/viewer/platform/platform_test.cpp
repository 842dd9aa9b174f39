// The viewer on the display set-ups users have beyond a plain X server: a scaled
// (HiDPI) screen and a Wayland compositor. Each ctest entry runs one filter of these
// tests in its own environment (see CMakeLists.txt).
#include <QOpenGLWidget>

#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"

namespace {

const QColor kRed(255, 0, 0), kBlue(0, 0, 255);

bool near(QRgb p, QColor c) {
    return std::abs(qRed(p) - c.red()) <= 40 && std::abs(qGreen(p) - c.green()) <= 40 &&
           std::abs(qBlue(p) - c.blue()) <= 40;
}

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
    spin(100);
    EXPECT_TRUE(delegate->muraWindows().empty());
    qInstallMessageHandler(previous);
    g_warnings = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}
