// The timeline on its own headless GL context: which clips hold images at a time,
// their drawing order and fit, and the frame it hands out.
#include "export/video_asset.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QGuiApplication>
#include <QImage>

#include "engine/gl/drawable.h"
#include "engine/impl/sprite_node.h"
#include "engine/platform/color_manager.h"
#include "engine/platform/image.h"
#include "engine/scene.h"
#include "engine/util/bitmap.h"
#include "stage/view_node.h"
#include "tests/export/export_test_support.h"

namespace {

struct Bgra {
    int b, g, r, a;
    bool is(int rr, int gg, int bb) const {
        return std::abs(r - rr) < 8 && std::abs(g - gg) < 8 && std::abs(b - bb) < 8;
    }
};

class VideoAssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        asset.reset(VideoAsset::create(640, 480));
        ASSERT_NE(asset, nullptr);
    }
    std::string image(const char* name, QColor color, int w = 640, int h = 480) {
        const std::string p = exporttest::path(dir, name);
        EXPECT_TRUE(testimages::writeSolid(QString::fromStdString(p), w, h, color));
        return p;
    }
    VideoAssetClip* clip(const std::string& file, double begin, double duration, int layer = 0,
                         const char* scale = "") {
        auto* c = new VideoAssetClip();
        c->setFile(file);
        c->setBeginTime(begin);
        c->setDuration(duration);
        c->setLayer(layer);
        c->setScale(scale);
        asset->addClip(c);
        return c;
    }
    void render(double t) {
        bool called = false;
        asset->renderAtTime(t, [&] { called = true; });
        ASSERT_TRUE(called);
    }
    // Pixel at (x, y) from the top-left corner of the picture.
    // Read back as the exporter reads frames, whichever backend drew them.
    Bgra at(int x, int y) {
        if (!asset->startReadback(0)) return {};
        const uint8_t* pixels = asset->mapReadback(0);
        if (!pixels) return {};
        // Read back bottom row first.
        const uint8_t* p = pixels + ((479 - y) * 640 + x) * 4;
        const Bgra c{p[0], p[1], p[2], p[3]};
        asset->unmapReadback(0);
        return c;
    }
    bool hasSprite(const VideoAssetClip* c) { return c->node()->content()->sprite() != nullptr; }

    QTemporaryDir dir;
    std::unique_ptr<VideoAsset> asset;
};

}  // namespace

TEST_F(VideoAssetTest, EmptyTimelineRendersOpaqueBlack) {
    EXPECT_EQ(asset->duration(), 0);
    render(0);
    const Bgra c = at(320, 240);
    EXPECT_TRUE(c.is(0, 0, 0));
    EXPECT_EQ(c.a, 255);
}

TEST_F(VideoAssetTest, DurationIsTheEndOfTheClipThatBeginsLast) {
    clip(image("a.png", Qt::red), 0, 10);
    clip(image("b.png", Qt::green), 2, 1);
    EXPECT_DOUBLE_EQ(asset->duration(), 3);
    EXPECT_EQ(asset->clips()[1]->beginTime(), 2);
}

// Clips are half-open; images are loaded when a clip becomes active and released
// when it is not, also when rendering goes backwards.
TEST_F(VideoAssetTest, ActiveClipsHoldTheirImages) {
    VideoAssetClip* first = clip(image("a.png", Qt::red), 0, 3);
    VideoAssetClip* second = clip(image("b.png", Qt::green), 3, 3);
    render(2.999);
    EXPECT_TRUE(at(320, 240).is(255, 0, 0));
    EXPECT_TRUE(hasSprite(first));
    EXPECT_FALSE(hasSprite(second));
    render(3);
    EXPECT_TRUE(at(320, 240).is(0, 255, 0));
    render(4);
    EXPECT_FALSE(hasSprite(first));
    EXPECT_TRUE(hasSprite(second));
    const int loads = asset->loadCount();
    render(1);
    EXPECT_TRUE(at(320, 240).is(255, 0, 0));
    EXPECT_FALSE(hasSprite(second));
    EXPECT_EQ(asset->loadCount(), loads + 1);
}

// A file that does not load shows what lies behind it and is tried only once.
TEST_F(VideoAssetTest, FailedImageIsTriedOnce) {
    VideoAssetClip* missing = clip(exporttest::path(dir, "missing.png"), 0, 3);
    for (double t : {0.0, 1.0, 2.0}) render(t);
    EXPECT_TRUE(at(320, 240).is(0, 0, 0));
    EXPECT_TRUE(missing->loadFailed());
    EXPECT_EQ(asset->loadCount(), 1);
}

// Layer -1 lies behind layer 0; "fullfill" covers the frame; other clips are fitted
// inside it and never enlarged.
TEST_F(VideoAssetTest, LayersAndFits) {
    clip(image("small.png", Qt::green, 100, 50), 0, 3);
    clip(image("wide.png", Qt::blue, 400, 100), 0, 3, -1, "fullfill");
    render(1);
    EXPECT_TRUE(at(320, 240).is(0, 255, 0));
    EXPECT_TRUE(at(320 + 60, 240).is(0, 0, 255));  // beside the unenlarged image
    for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}})
        EXPECT_TRUE(at(x, y).is(0, 0, 255)) << x << "," << y;
}

// A large photo is fitted (scaled down on loading) and upright; the frame image is
// bottom row first.
TEST_F(VideoAssetTest, LargeImageIsFittedUpright) {
    const std::string big = exporttest::path(dir, "big.jpg");
    ASSERT_TRUE(
        exporttest::writeTopBottom(QString::fromStdString(big), 2400, 1800, Qt::red, Qt::blue));
    VideoAssetClip* c = clip(big, 0, 3);
    render(0);
    EXPECT_FLOAT_EQ(c->node()->originWidth(), 2400);
    EXPECT_NEAR(c->node()->contentWidth(), 640, 1);
    EXPECT_TRUE(at(320, 100).is(255, 0, 0));
    EXPECT_TRUE(at(320, 380).is(0, 0, 255));
    orra::Image* frame = asset->CGImage();
    ASSERT_NE(frame, nullptr);
    const QColor first(frame->qimage().pixel(320, 10));
    EXPECT_LT(first.red(), 8);
    EXPECT_GT(first.blue(), 247);
}

// Photos tagged with a profile are rendered in sRGB, whether decoded at their
// own size or scaled down on loading, and whatever the display's profile:
// Display P3 (200, 100, 80) is sRGB (215, 93, 73); untagged pixels stay as they are.
TEST_F(VideoAssetTest, TaggedPhotosAreRenderedInSrgb) {
    const std::string p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile().toStdString();
    for (const std::string& display : {std::string(), p3}) {
        orra::ColorManager::displayProfile(display);
        for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 960}}) {
            for (bool tagged : {true, false}) {
                SCOPED_TRACE(std::to_string(w) + (tagged ? " tagged" : " untagged") +
                             (display.empty() ? " on sRGB" : " on P3"));
                QImage img(w, h, QImage::Format_RGB32);
                img.fill(qRgb(200, 100, 80));
                if (tagged) img.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
                const std::string file =
                    exporttest::path(dir, (std::to_string(w) + (tagged ? "p3" : "plain") +
                                           std::to_string(display.size()) + ".png")
                                              .c_str());
                ASSERT_TRUE(img.save(QString::fromStdString(file)));
                asset.reset(VideoAsset::create(640, 480));
                clip(file, 0, 3);
                render(0);
                const Bgra c = at(320, 240);
                EXPECT_TRUE(tagged ? c.is(215, 93, 73) : c.is(200, 100, 80))
                    << c.r << "," << c.g << "," << c.b;
            }
        }
    }
    orra::ColorManager::displayProfile(std::string());
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
