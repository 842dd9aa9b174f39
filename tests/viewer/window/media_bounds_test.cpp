// Large media in a real window, with the scene clock driven by the test: a
// long animation plays through its frames within the texture budget and its
// frame window.
#include <QFile>

#include <algorithm>
#include <set>

#include "engine/gl/texture.h"
#include "engine/impl/image_sprite.h"
#include "engine/platform/image_source.h"
#include "engine/scene.h"
#include "tests/engine/platform/test_images.h"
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
    // first one shown, to reach it).
    EXPECT_LE(sprite->source()->decodeCount(), first + kFrames + 40 + 2);
}
