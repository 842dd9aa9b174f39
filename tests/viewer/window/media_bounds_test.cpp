// Large media in a real window, with the scene clock driven by the test: a
// long animation plays through its frames within the texture budget and its
// frame window.
#include <QFile>
#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "engine/gl/texture.h"
#include "engine/impl/image_sprite.h"
#include "engine/platform/image_source.h"
#include "engine/scene.h"
#include "tests/engine/platform/test_images.h"
#include "tests/support/colour.h"
#include "tests/viewer/window/window_fixture.h"
#include "viewer/node/node_manager.h"

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A 1024 x 1024 animation of `frames` frames, 0.05 s each, small on disk:
// every frame paints one 16 x 16 square of its own colour further along the
// diagonal, over what the frames before it left (disposal: none). Decoded,
// every frame is a full 4 MiB picture.
QByteArray longGif(int frames) {
    std::vector<orra::test::GifFrame> list;
    for (int i = 0; i < frames; ++i) {
        orra::test::GifFrame f;
        f.delayCentis = 5;
        f.width = f.height = 16;
        f.x = f.y = (i * 16) % (1024 - 16);
        f.pixels.assign(16 * 16, uint8_t(i % 5));
        list.push_back(std::move(f));
    }
    return orra::test::gifBytes(1024, 1024, list);
}

}  // namespace

TEST_F(WindowTest, ALongLargeGifPlaysWithinItsFrameWindowAndTheBudget) {
    constexpr int kFrames = 600;  // 30 s of animation
    const QByteArray gif = longGif(kFrames);
    ASSERT_LT(gif.size(), 400 * 1024) << "small on disk";
    ASSERT_TRUE(writeBytes(dir.path() + "/long.gif", gif));
    const long long before = orra::TextureMemory::used();
    orra::TextureMemory::resetPeak();

    MuraWindow* w = open(path("long.gif"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    auto* sprite = dynamic_cast<orra::ImageSprite*>(node->content()->sprite());
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->frames(), kFrames);
    ASSERT_EQ(sprite->size(), orra::Vector3(1024, 1024, 0));
    const int window = sprite->frameWindow();
    const long long frameBytes = 1024LL * 1024 * 4;
    EXPECT_EQ(window, int(orra::ImageSprite::kFrameWindowBytes / frameBytes));

    // One rendered frame per animation frame, for the whole 30 s and a little
    // of the next loop, each in the middle of its frame's time: every frame is
    // shown, and what is held never grows.
    orra::Scene* scene = w->view()->scene();
    orra::SpriteNode* content = node->content();
    double t = w->view()->refreshRate().lastTime;
    const int first = content->frameAtSceneTime(t);
    while (content->frameAtSceneTime(t) == first) t += 0.001;
    t += 0.025;
    w->view()->makeContextCurrent();
    std::set<int> shown;
    int mostResident = 0;
    long long mostUsed = 0;
    for (int i = 0; i < kFrames + 40; ++i, t += 0.05) {
        scene->view3D();
        scene->renderAtTime(t);
        // A frame the worker has not decoded yet leaves the one before it on
        // screen; the window draws again until the frame due is shown.
        for (int spin = 0; spin < 5000 && content->shownFrame() != content->frameAtSceneTime(t);
             ++spin) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            scene->renderAtTime(t);
        }
        shown.insert(content->shownFrame());
        mostResident = std::max(mostResident, sprite->residentFrames());
        mostUsed = std::max(mostUsed, orra::TextureMemory::used());
        ASSERT_LE(sprite->residentFrames(), window) << "at frame " << i;
        ASSERT_LE(orra::TextureMemory::used(), orra::TextureMemory::budget()) << "at frame " << i;
    }
    fakeNow = t;
    EXPECT_GE(int(shown.size()), kFrames - 2) << "the animation played through its frames";
    EXPECT_EQ(mostResident, window);
    // The whole animation would hold 2.4 GiB; the process holds its window of
    // frames and what it held before (the window's own textures: a few MiB).
    EXPECT_LE(mostUsed - before, window * frameBytes + (8LL << 20));
    EXPECT_LE(orra::TextureMemory::peak(), orra::TextureMemory::budget());
    // Frames are decoded in order, each once per showing (and those before the
    // first one shown, to reach it, and those decoded ahead of the last one).
    EXPECT_GT(sprite->decodeAhead(), 0) << "the viewer decodes frames ahead";
    EXPECT_LE(sprite->source()->decodeCount(), first + kFrames + 40 + 2 + sprite->decodeAhead());
}

namespace {

bool writeText(const QString& path, const char* text) { return writeBytes(path, QByteArray(text)); }

// The pixel size the current image is held at, once it is an image.
orra::Vector3 held(MuraWindow* w) {
    mosa::ViewNode* node = w->nodes()->nodeOfFile(w->nodes()->currentFile());
    auto* sprite = node ? dynamic_cast<orra::ImageSprite*>(node->content()->sprite()) : nullptr;
    return sprite ? sprite->heldSize() : orra::Vector3();
}

// Runs the event loop until the current image is held at least w pixels wide.
bool waitForHeldWidth(MuraWindow* win, float w) {
    return QTest::qWaitFor([&] { return held(win).x >= w; }, testsupport::kPatienceMs);
}

}  // namespace

TEST_F(WindowTest, AnSvgZoomedInIsDrawnAgainAtItsSizeOnScreen) {
    // 10 x 10 units: red left half, blue right half.
    ASSERT_TRUE(writeText(
        dir.path() + "/small.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>"
        "<rect width='5' height='10' fill='#f00'/><rect x='5' width='5' height='10' fill='#00f'/>"
        "</svg>"));
    MuraWindow* w = open(path("small.svg"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    render(w, 1.0);
    EXPECT_EQ(held(w), orra::Vector3(10, 10, 0));

    // Zoomed to 4000 %: 400 x 400 on screen, drawn again at that size.
    const QSizeF view = w->view()->viewportSize();
    w->scrollWheel(39 * 3, QPointF(view.width() / 2, view.height() / 2));
    ASSERT_NEAR(node->zoom(), 40, 1e-3);
    ASSERT_TRUE(waitForHeldWidth(w, 400)) << "held at " << held(w).x;
    EXPECT_EQ(held(w), orra::Vector3(400, 400, 0));
    EXPECT_FLOAT_EQ(node->originWidth(), 10) << "the image keeps its natural size";
    EXPECT_TRUE(w->windowTitle().endsWith("4000% - 400x400(10x10)"))
        << w->windowTitle().toStdString();
    auto* sprite = dynamic_cast<orra::ImageSprite*>(node->content()->sprite());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->source(), nullptr) << "no pixel copy kept beside the texture";

    // The edge between the halves, at the frame's centre, is sharp: a 10-pixel
    // picture stretched 40 times would blend the colours over tens of pixels.
    const QImage frame = render(w, 1.0);
    const int cx = frame.width() / 2, cy = frame.height() / 2;
    for (int d : {3, 10, 150}) {
        EXPECT_TRUE(testsupport::near(frame.pixel(cx - d, cy), QColor(255, 0, 0), 12))
            << d << " left of the edge: " << std::hex << frame.pixel(cx - d, cy);
        EXPECT_TRUE(testsupport::near(frame.pixel(cx + d, cy), QColor(0, 0, 255), 12))
            << d << " right of the edge: " << std::hex << frame.pixel(cx + d, cy);
    }

    // Back to 100 %: drawn small again.
    w->setOriginSize();
    render(w, 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return held(w).x == 10; }, testsupport::kPatienceMs))
        << "held at " << held(w).x;
}

TEST_F(WindowTest, AnSvgClaimingAHugeCanvasStaysBounded) {
    // A million units square: capped to 32 Mpx, and shown fitted to the window.
    ASSERT_TRUE(
        writeText(dir.path() + "/huge.svg",
                  "<svg xmlns='http://www.w3.org/2000/svg' width='1000000' height='1000000' "
                  "viewBox='0 0 10 10'><circle cx='5' cy='5' r='5' fill='#0a0'/></svg>"));
    const long long before = orra::TextureMemory::used();
    MuraWindow* w = open(path("huge.svg"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    // The window's own textures (background, controls) come on top of the
    // image's: a few MiB.
    constexpr long long kWindowTextures = 16LL << 20;
    const QSizeF box = w->viewportSize();
    // Drawn at about the size shown (the window may have changed size since).
    EXPECT_LE(held(w).y, node->contentHeight() * 1.1);
    EXPECT_GE(held(w).y, node->contentHeight() * 0.9);
    EXPECT_LE(node->contentHeight(), box.height());
    EXPECT_LE(orra::TextureMemory::used() - before, kWindowTextures);
    EXPECT_GE(node->originWidth(), 4096) << "it still measures its (capped) natural size";

    // Zoomed far in: drawn larger, within a quarter of the texture budget.
    const QSizeF view = w->view()->viewportSize();
    w->scrollWheel(3 * 50, QPointF(view.width() / 2, view.height() / 2));
    ASSERT_TRUE(waitForHeldWidth(w, 2 * box.height()));
    const orra::Vector3 h = held(w);
    EXPECT_LE(orra::TextureMemory::bytesFor(int(h.x), int(h.y), true),
              orra::TextureMemory::budget() / 4);
    EXPECT_LE(orra::TextureMemory::used() - before,
              orra::TextureMemory::budget() / 4 + kWindowTextures);
    EXPECT_LE(orra::TextureMemory::peak(), orra::TextureMemory::budget());
    render(w, 0.5);
}

TEST_F(WindowTest, APhotoZoomedPastItsFittedPixelsShowsItsFullResolution) {
    // 3200 x 2400 of one-pixel black and white columns: fitted to the window
    // they blend to grey; only the full image shows them apart at 1:1.
    QImage stripes(3200, 2400, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(stripes.scanLine(y));
        for (int x = 0; x < stripes.width(); ++x) row[x] = x % 2 ? 0xffffffffu : 0xff000000u;
    }
    ASSERT_TRUE(stripes.save(dir.path() + "/stripes.png"));
    const long long before = orra::TextureMemory::used();
    MuraWindow* w = open(path("stripes.png"));
    mosa::ViewNode* node = w->nodes()->current();
    ASSERT_TRUE(waitForImage(node));
    finishDecodes();
    render(w, 0.5);
    EXPECT_LT(held(w).x, 1600) << "shown fitted, held fitted";
    EXPECT_LT(orra::TextureMemory::used() - before, 16LL << 20);

    // The spread of the ten pixels left and right of the frame's centre.
    auto contrast = [](const QImage& frame) {
        const int cx = frame.width() / 2, cy = frame.height() / 2;
        int lo = 255, hi = 0;
        for (int x = cx - 10; x < cx + 10; ++x) {
            lo = std::min(lo, qGray(frame.pixel(x, cy)));
            hi = std::max(hi, qGray(frame.pixel(x, cy)));
        }
        return hi - lo;
    };
    EXPECT_LT(contrast(render(w, 0.1)), 60) << "fitted: grey";

    w->setOriginSize();
    render(w, 1.0);  // the zoom animation ends and asks for the full image
    ASSERT_TRUE(waitForHeldWidth(w, 3200)) << "held at " << held(w).x;
    EXPECT_FLOAT_EQ(node->contentWidth(), 3200) << "replaced in place, at the same size";
    EXPECT_GT(contrast(render(w, 0.1)), 200) << "one-pixel columns at 1:1";
}
