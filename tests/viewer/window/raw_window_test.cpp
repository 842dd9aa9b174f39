// Camera RAW files in a real window: the camera's preview shows first, the
// sensor data is developed once the image is shown larger than the preview,
// and damaged RAW files show the failure picture while the viewer steps on.

#include <QFile>
#include <QTest>
#include <random>

#include "engine/impl/image_sprite.h"
#include "tests/support/colour.h"
#include "tests/support/dng_fixture.h"
#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"
#include "viewer/node/node_manager.h"

namespace {

using testsupport::near;

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0);

orra::ImageSprite* imageOf(mosa::ViewNode* node) {
    return node ? dynamic_cast<orra::ImageSprite*>(node->content()->sprite()) : nullptr;
}

// How often a row of the frame changes between bright and dark.
int brightDarkChanges(const QImage& frame, int y) {
    int changes = 0;
    bool bright = qGray(frame.pixel(0, y)) > 128;
    for (int x = 1; x < frame.width(); ++x) {
        const int g = qGray(frame.pixel(x, y));
        if (bright ? g < 70 : g > 180) {
            bright = !bright;
            ++changes;
        }
    }
    return changes;
}

}  // namespace

TEST_F(WindowTest, ARawFileShowsItsPreviewThenItsDevelopedDetailWhenZoomed) {
    // The preview covers the 800 x 600 window's fit (800 x 400), the sensor
    // data is three times larger.
    dng_fixture::Options photo;
    photo.width = 2400;
    photo.height = 1200;
    photo.previewWidth = 800;
    photo.previewHeight = 400;
    ASSERT_TRUE(dng_fixture::write(path("a.dng"), photo));
    MuraWindow* w = open(path("a.dng"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    QImage frame = render(w, 1.0);
    // The title names the pixels held and the image's own size.
    EXPECT_EQ(w->windowTitle().toStdString(), "Mura - a.dng - 33% - 800x400(2400x1200)");
    // The preview: blue, its red square at the top left, no stripes.
    EXPECT_TRUE(near(frame.pixel(400, 300), kBlue)) << std::hex << frame.pixel(400, 300);
    EXPECT_TRUE(near(frame.pixel(40, 140), kRed)) << std::hex << frame.pixel(40, 140);
    ASSERT_NE(imageOf(node), nullptr);
    EXPECT_TRUE(imageOf(node)->isReduced());
    EXPECT_FALSE(w->nodes()->isLoading(path("a.dng"))) << "nothing developed at the window's scale";

    // At actual size the sensor data is developed and replaces the preview
    // in place: the stripes four pixels wide fill the window.
    w->setOriginSize();
    render(w, 1.0);  // the zoom ends, and with it the request for more pixels
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return imageOf(node) && !imageOf(node)->isReduced(); }, testsupport::kPatienceMs));
    frame = render(w, 1.0);
    EXPECT_GE(brightDarkChanges(frame, 300), frame.width() / 4 - 10);
    EXPECT_EQ(w->windowTitle().toStdString(), "Mura - a.dng - 100% - 2400x1200");
}

TEST_F(WindowTest, DamagedRawFilesShowTheFailurePictureAndTheViewerStepsOn) {
    ASSERT_TRUE(dng_fixture::write(path("whole.dng")));
    QFile whole(dir.path() + "/whole.dng");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    whole.close();
    ASSERT_TRUE(whole.remove());
    std::mt19937 random(5);
    QByteArray garbage(30000, '\0');
    for (char& c : garbage) c = char(random());
    garbage.replace(0, 8, QByteArray("II*\0\x08\0\0\0", 8));  // a TIFF header, then noise
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {{"a.nef", garbage}, {"b.dng", bytes.left(bytes.size() / 2)}};
    for (const auto& f : files) {
        QFile out(dir.path() + "/" + f.name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
    }
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/c.png", 40, 30, kGreen));

    MuraWindow* w = open(path("a.nef"));
    ASSERT_EQ(w->nodes()->count(), 3);
    for (const char* name : {"a.nef", "b.dng"}) {
        ASSERT_EQ(w->currentFile(), path(name));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->nodes()->failureOf(path(name)); },
                                    testsupport::kPatienceMs))
            << name;
        const std::string reason = *w->nodes()->failureOf(path(name));
        EXPECT_FALSE(reason.empty()) << name;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        EXPECT_EQ(w->windowTitle().toStdString(), std::string("Mura - ") + name + " - could not be opened");
        w->nextSlide();
        render(w, 1.0);
    }
    EXPECT_EQ(w->currentFile(), path("c.png"));
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    const QImage frame = render(w, 1.0);
    EXPECT_TRUE(near(frame.pixel(400, 300), kGreen)) << std::hex << frame.pixel(400, 300);
}

// A photo whose sensor data is too large to develop under the decoded-image
// limit keeps its preview when zoomed, instead of trading it for the failure
// picture, and is not asked for again at every step of the zoom.
TEST_F(WindowTest, ARawFileTooLargeToDevelopKeepsItsPreview) {
    dng_fixture::Options photo;
    photo.width = 12000;  // 12000 x 6000 x 8 bytes: above the 256 MiB default
    photo.height = 6000;
    photo.previewWidth = 800;
    photo.previewHeight = 400;
    photo.sensorData = false;
    ASSERT_TRUE(dng_fixture::write(path("a.dng"), photo));
    MuraWindow* w = open(path("a.dng"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    render(w, 1.0);

    w->setOriginSize();
    render(w, 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->nodes()->isLoading(path("a.dng")); },
                                testsupport::kPatienceMs));
    finishDecodes();
    w->zoomIn();
    render(w, 1.0);
    EXPECT_FALSE(w->nodes()->isLoading(path("a.dng"))) << "asked for again";
    EXPECT_EQ(w->nodes()->failureOf(path("a.dng")), nullptr);
    ASSERT_NE(imageOf(node), nullptr);
    EXPECT_TRUE(imageOf(node)->isReduced());
    // Still the preview's blue, enlarged.
    EXPECT_TRUE(near(render(w, 0.5).pixel(400, 300), kBlue));
}
