#include "engine/impl/image_sprite.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "engine/gl/texture.h"
#include "engine/impl/sprite_node.h"
#include "engine/platform/image_source.h"
#include "tests/engine/impl/offscreen_fixture.h"
#include "tests/engine/platform/test_images.h"
#include "tests/support/patience.h"

namespace orra {
namespace {

using test::pixelIs;

// Palette indices of the generated GIFs.
enum { Red = 0, Green = 1, Blue = 2, White = 3, Black = 4 };

class ImageSpriteTest : public test::OffscreenTest {
protected:
    std::string write(const char* name, const QByteArray& bytes) {
        const std::string path = dir.filePath(name).toStdString();
        EXPECT_TRUE(test::writeFile(path, bytes));
        return path;
    }
    // Red 0.1 s, green 0.1 s, blue 0.2 s; 16 x 16.
    ImageSprite* threeFrames() {
        return ImageSprite::createFromFile(
            write("three.gif", test::gifSolid(16, 16, {{Red, 10}, {Green, 10}, {Blue, 20}}))
                .c_str());
    }
    QTemporaryDir dir;
};

TEST_F(ImageSpriteTest, FrameAtTimeWalksTheDelays) {
    std::unique_ptr<ImageSprite> sprite(threeFrames());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->frames(), 3);
    EXPECT_DOUBLE_EQ(sprite->duration(), 0.4);
    EXPECT_EQ(sprite->size(), Vector3(16, 16, 0));
    struct Row {
        double t;
        int frame;
        double delay;
    } rows[] = {{-1, 0, 0.1},  {0, 0, 0.1},    {0.05, 0, 0.1}, {0.1, 0, 0.1}, {0.15, 1, 0.1},
                {0.2, 1, 0.1}, {0.35, 2, 0.2}, {0.4, 2, 0.2},  {5, 2, 0.2}};
    for (const Row& r : rows) {
        double delay = -1;
        EXPECT_EQ(sprite->frameAtTime(r.t, &delay), r.frame) << "t = " << r.t;
        EXPECT_DOUBLE_EQ(delay, r.delay) << "t = " << r.t;
    }
    EXPECT_EQ(sprite->source()->decodeCount(), 0);  // choosing frames decodes nothing
}

TEST_F(ImageSpriteTest, DelaysFollowTheGifRule) {
    // Stored centiseconds -> delay: a non-zero stored delay counts as it is,
    // 0 plays as 0.1 s, a frame without a control block takes no time.
    std::unique_ptr<ImageSprite> sprite(ImageSprite::createFromFile(
        write("rule.gif", test::gifSolid(2, 2, {{Red, 2}, {Red, 0}, {Red, 1}, {Red, -1}, {Red, 7}}))
            .c_str()));
    ASSERT_NE(sprite, nullptr);
    const double expected[] = {0.02, 0.1, 0.01, 0, 0.07};
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(sprite->delayAtFrame(i), expected[i]) << "frame " << i;
    EXPECT_DOUBLE_EQ(sprite->duration(), 0.2);

    // All frames without delays: no time passes, frame 0 always.
    std::unique_ptr<ImageSprite> still(ImageSprite::createFromFile(
        write("nodelay.gif", test::gifSolid(2, 2, {{Red, -1}, {Green, -1}})).c_str()));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->frames(), 2);
    EXPECT_EQ(still->duration(), 0);
    EXPECT_EQ(still->frameAtTime(3.0, nullptr), 0);

    // A PNG: one frame, no delay.
    QImage png(3, 2, QImage::Format_RGB32);
    png.fill(Qt::red);
    std::unique_ptr<ImageSprite> one(
        ImageSprite::createFromFile(write("one.png", test::encode(png, "png")).c_str()));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->frames(), 1);
    EXPECT_EQ(one->duration(), 0);
    EXPECT_EQ(one->size(), Vector3(3, 2, 0));
}

TEST_F(ImageSpriteTest, FramesDecodeOnceAndLeaveOnlyTheirTexture) {
    std::unique_ptr<ImageSprite> sprite(threeFrames());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->textureAtFrame(3), nullptr);
    EXPECT_EQ(sprite->textureAtFrame(-1), nullptr);
    EXPECT_EQ(sprite->source()->decodeCount(), 0);

    // Decoding without a texture (what a background thread does first).
    sprite->loadImageAtFrame(0);
    EXPECT_TRUE(sprite->hasBitmapAtFrame(0));
    EXPECT_FALSE(sprite->hasTextureAtFrame(0));
    double delay = 0;
    Texture* texture = sprite->textureAtFrame(0, &delay);
    ASSERT_NE(texture, nullptr);
    EXPECT_DOUBLE_EQ(delay, 0.1);
    EXPECT_EQ(texture->size(), Vector3(16, 16, 0));
    EXPECT_FALSE(sprite->hasBitmapAtFrame(0));  // pixels freed once uploaded
    EXPECT_EQ(sprite->textureAtFrame(0), texture);
    sprite->loadImageAtFrame(0);  // a frame with a texture is not decoded again
    EXPECT_FALSE(sprite->hasBitmapAtFrame(0));
    EXPECT_EQ(sprite->source()->decodeCount(), 1);
}

// Overwrites the image data of frame `frame` with codes beyond the LZW table
// (all bits set), keeping the block structure: the file still lists every
// frame, and that one fails to decode.
void damageGifFrame(QByteArray& gif, int frame) {
    qsizetype at = 13 + 768;  // header and the 256-colour global table
    for (int image = 0; at < gif.size() && gif[at] != char(0x3B);) {
        if (gif[at] == char(0x21)) {  // an extension: label, then sub-blocks
            at += 2;
        } else {  // an image: descriptor, LZW minimum code size, then sub-blocks
            at += 10 + 1;
            if (image++ == frame) {
                const int n = uint8_t(gif[at]);
                for (int k = 1; k <= n; ++k) gif[at + k] = char(0xFF);
                return;
            }
        }
        while (uint8_t(gif[at]) != 0) at += 1 + uint8_t(gif[at]);
        ++at;
    }
    ADD_FAILURE() << "no frame " << frame;
}

TEST_F(ImageSpriteTest, ADamagedFrameHoldsTheAnimationAtTheFrameBeforeIt) {
    QByteArray gif = test::gifSolid(16, 16, {{Red, 10}, {Green, 10}, {Blue, 10}, {White, 10}});
    damageGifFrame(gif, 2);
    std::unique_ptr<ImageSprite> sprite(ImageSprite::createFromFile(write("bad.gif", gif).c_str()));
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->frames(), 4);
    // Three loops at the frame rate. The reader fails at the damaged frame or
    // just after it (it may read unknown codes before losing its place); from
    // there on the frame before stands in, and the failure is not tried again.
    int held = -1;
    for (int loop = 0; loop < 3; ++loop) {
        Texture* previous = nullptr;
        for (int i = 0; i < 4; ++i) {
            double delay = 0;
            Texture* t = sprite->textureAtFrame(i, &delay);
            ASSERT_NE(t, nullptr) << i;
            EXPECT_DOUBLE_EQ(delay, 0.1) << "each frame keeps its own time";
            if (t == previous && held < 0) held = i - 1;
            previous = t;
        }
    }
    ASSERT_TRUE(held == 1 || held == 2) << held;
    EXPECT_EQ(sprite->textureAtFrame(3), sprite->textureAtFrame(held));
    // Its time holds too, so a playing view has no new frame to draw there.
    EXPECT_EQ(sprite->frameAtTime(0.35, nullptr), held);
    // The frames up to the failure once each; trying the failed frame at each
    // showing would decode from the first frame every time (over 10 decodes).
    EXPECT_LE(sprite->source()->decodeCount(), 4);
}

TEST_F(ImageSpriteTest, UnreadableFilesGiveNoSprite) {
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(Qt::green);
    const QByteArray jpeg = test::encode(img, "jpeg");
    const std::string paths[] = {
        write("zero.png", QByteArray()),
        write("huge.png", test::pngHeaderOnly(100000, 100000)),
        write("text.jpg", "plain text\n"),
        write("cut.jpg", jpeg.left(20)),
        write("noframes.gif", test::gifSolid(4, 4, {})),
        dir.filePath("missing.gif").toStdString(),
        dir.path().toStdString(),  // a directory
    };
    for (const std::string& path : paths) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(std::unique_ptr<ImageSprite>(ImageSprite::createFromFile(path.c_str())), nullptr)
            << path;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("[DEBUG]"), std::string::npos) << out;
        EXPECT_NE(out.find("): failed to load image " + path), std::string::npos) << out;
    }
    EXPECT_EQ(ImageSprite::createFromFile(nullptr), nullptr);
    EXPECT_EQ(ImageSprite::createWithCGImageSource(nullptr), nullptr);
    EXPECT_EQ(ImageSprite::createFromBitmap(nullptr), nullptr);
}

TEST_F(ImageSpriteTest, ThousandsOfFramesCostNoDecoding) {
    std::vector<std::pair<uint8_t, int>> frames(3000, {Green, 4});
    std::unique_ptr<ImageSprite> sprite(
        ImageSprite::createFromFile(write("many.gif", test::gifSolid(4, 4, frames)).c_str()));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->frames(), 3000);
    EXPECT_NEAR(sprite->duration(), 120.0, 1e-6);
    EXPECT_EQ(sprite->frameAtTime(60.02, nullptr), 1500);
    EXPECT_EQ(sprite->source()->decodeCount(), 0);
}

TEST_F(ImageSpriteTest, AnimationKeepsOnlyItsWindowOfFramesResident) {
    // 40 frames cycling through four colours; a window of 5.
    std::vector<std::pair<uint8_t, int>> frames;
    for (int i = 0; i < 40; ++i) frames.push_back({uint8_t(i % 4), 5});
    std::unique_ptr<ImageSprite> sprite(
        ImageSprite::createFromFile(write("cycle.gif", test::gifSolid(8, 8, frames)).c_str()));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->frameWindow(), 40);  // small frames: the whole animation fits
    sprite->frameWindow(5);
    const long long before = TextureMemory::used();
    TextureMemory::resetPeak();
    struct FrameNode : Node {
        void draw() override { texture->draw(Frame(0, 0, 1, 1), Frame(-10, -10, 20, 20)); }
        Texture* texture = nullptr;
    };
    auto* node = keep(new FrameNode());
    // Palette colours as BGRA: red, green, blue, white.
    const test::Pixel colours[4] = {
        {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};
    int most = 0;
    // Two loops, as a player shows them.
    for (int loop = 0; loop < 2; ++loop)
        for (int i = 0; i < 40; ++i) {
            node->texture = sprite->textureAtFrame(i);
            ASSERT_NE(node->texture, nullptr) << i;
            most = std::max(most, sprite->residentFrames());
            int textures = 0;
            for (int f = 0; f < 40; ++f) textures += sprite->hasTextureAtFrame(f);
            ASSERT_EQ(textures, sprite->residentFrames());
            // The frames kept are the ones shown last.
            for (int back = 0; back < 5 && i - back >= 0; ++back)
                EXPECT_TRUE(sprite->hasTextureAtFrame(i - back));
            // Each frame shows its own pixels, also in a texture another frame
            // held before (every frame after the fifth), and decoded a second time.
            render();
            const test::Pixel& c = colours[i % 4];
            EXPECT_TRUE(pixelIs(at(0, 0), c.b, c.g, c.r, c.a)) << "loop " << loop << " frame " << i;
        }
    node->texture = nullptr;
    node->removeFromParent();
    EXPECT_EQ(most, 5);
    EXPECT_EQ(TextureMemory::used() - before, 5 * 8 * 8 * 4);
    // A new frame takes over the texture of the frame it drops: there never
    // is a sixth texture, not even for a moment.
    EXPECT_EQ(TextureMemory::peak() - before, 5 * 8 * 8 * 4);

    // A large frame size narrows the default window.
    std::unique_ptr<ImageSprite> big(ImageSprite::createFromFile(
        write("big.gif",
              test::gifSolid(2048, 2048, {{Red, 5}, {Green, 5}, {Blue, 5}, {Red, 5}, {Green, 5}}))
            .c_str()));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->frameWindow(), 4);  // 64 MiB of 16 MiB frames
}

TEST_F(ImageSpriteTest, AnimationFramesDecodeAheadOnAWorker) {
    // 12 frames cycling red, green, blue, white; a window of 4 textures, 3 frames ahead.
    std::vector<std::pair<uint8_t, int>> frames;
    for (int i = 0; i < 12; ++i) frames.push_back({uint8_t(i % 4), 5});
    std::unique_ptr<ImageSprite> sprite(
        ImageSprite::createFromFile(write("ahead.gif", test::gifSolid(8, 8, frames)).c_str()));
    ASSERT_NE(sprite, nullptr);
    sprite->frameWindow(4);
    sprite->decodeAhead(3);
    auto waitAhead = [&](int frame) {
        QDeadlineTimer deadline(testsupport::kPatienceMs);
        while (!sprite->isDecodedAhead(frame) && !deadline.hasExpired()) QThread::msleep(2);
        return sprite->isDecodedAhead(frame);
    };
    ASSERT_NE(sprite->textureAtFrame(0), nullptr);
    ASSERT_TRUE(waitAhead(3));
    EXPECT_TRUE(sprite->isDecodedAhead(1));
    EXPECT_TRUE(sprite->isDecodedAhead(2));
    EXPECT_FALSE(sprite->isDecodedAhead(4));  // never more than asked for
    EXPECT_EQ(sprite->residentFrames(), 1);   // decoded ahead is not uploaded

    // Showing a frame decoded ahead only uploads it, and it shows its own pixels.
    const int decoded = sprite->source()->decodeCount();
    struct FrameNode : Node {
        void draw() override { texture->draw(Frame(0, 0, 1, 1), Frame(-10, -10, 20, 20)); }
        Texture* texture = nullptr;
    };
    auto* node = keep(new FrameNode());
    node->texture = sprite->textureAtFrame(2);  // blue
    ASSERT_NE(node->texture, nullptr);
    // The worker moves on to the frames after it (4 and 5; 3 is held already):
    // once it has, those two are the only decodes since.
    ASSERT_TRUE(waitAhead(5));
    EXPECT_EQ(sprite->source()->decodeCount(), decoded + 2);
    render();
    EXPECT_TRUE(pixelIs(at(0, 0), 255, 0, 0, 255));  // BGRA
    node->texture = nullptr;
    node->removeFromParent();
    // Frame 1 was skipped over: the range moved on and dropped it.
    EXPECT_FALSE(sprite->isDecodedAhead(1));

    // Two loops as a player shows them, the worker keeping up or not: the
    // textures stay within their window and the frames ahead within theirs.
    for (int loop = 0; loop < 2; ++loop)
        for (int i = 0; i < 12; ++i) {
            ASSERT_NE(sprite->textureAtFrame(i), nullptr) << i;
            EXPECT_LE(sprite->residentFrames(), 4);
            EXPECT_LE(sprite->framesDecodedAhead(), 3);
            if (i % 3 == 0) waitAhead((i + 1) % 12);
        }
    // Deleted while its worker may still decode: the worker finishes on its own.
    sprite->textureAtFrame(5);
    sprite.reset();
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(ImageSpriteTest, FramesShownFasterThanTheWorkerDecodesAreDecodedOnceInOrder) {
    // 40 frames of 512 x 512, shown back to back as fast as the thread asks,
    // with a worker decoding ahead: each frame is decoded once per loop,
    // whichever thread gets to it, and the decoder never goes back (which
    // would decode every frame before it again).
    std::vector<std::pair<uint8_t, int>> frames;
    for (int i = 0; i < 40; ++i) frames.push_back({uint8_t(i % 4), 5});
    for (int ahead : {1, 3, 8}) {
        std::unique_ptr<ImageSprite> sprite(ImageSprite::createFromFile(
            write("fast.gif", test::gifSolid(512, 512, frames)).c_str()));
        ASSERT_NE(sprite, nullptr);
        sprite->frameWindow(4);
        sprite->decodeAhead(ahead);
        for (int loop = 0; loop < 2; ++loop)
            for (int i = 0; i < 40; ++i) {
                ASSERT_NE(sprite->textureAtFrame(i), nullptr) << i;
                ASSERT_LE(sprite->framesDecodedAhead(), ahead);
                // Now and then the thread is slower than the worker.
                if (i % 10 == 9) QThread::msleep(20);
            }
        // Two loops, and the frames decoded ahead of the last one shown.
        EXPECT_LE(sprite->source()->decodeCount(), 80 + ahead) << ahead << " ahead";
        sprite.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
}

TEST_F(ImageSpriteTest, WithoutWaitingAFrameNotReadyIsNeverDecodedByTheCaller) {
    // 12 frames cycling red, green, blue, white, as GIF and as JPEG XL.
    std::vector<std::pair<uint8_t, int>> frames;
    for (int i = 0; i < 12; ++i) frames.push_back({uint8_t(i % 4), 5});
    const std::string gif = write("cycle.gif", test::gifSolid(8, 8, frames));
    const QString jxl = dir.filePath("cycle.jxl");
    ASSERT_EQ(QProcess::execute("cjxl", {QString::fromStdString(gif), jxl}), 0);
    const uint8_t bgr[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    for (const std::string& file : {gif, jxl.toStdString()}) {
        SCOPED_TRACE(file);
        std::unique_ptr<ImageSprite> sprite(ImageSprite::createFromFile(file.c_str()));
        ASSERT_NE(sprite, nullptr);
        sprite->frameWindow(4);
        sprite->waitsForFrames(false);
        sprite->decodeAhead(2);
        auto waitFor = [&](int frame) {
            for (int spin = 0; spin < 5000 && !sprite->isDecodedAhead(frame); ++spin)
                QThread::msleep(2);
            return sprite->isDecodedAhead(frame);
        };
        // Nothing shown yet and frame 0 not decoded: nothing to draw, and the
        // worker is asked for it.
        EXPECT_EQ(sprite->textureAtFrame(0), nullptr);
        ASSERT_TRUE(waitFor(0));
        Texture* first = sprite->textureAtFrame(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(sprite->textureFrame(0), 0);

        // Frame 7 is beyond the frames decoded ahead: frame 0 stands in at
        // once, and the worker decodes frame 7.
        EXPECT_EQ(sprite->textureAtFrame(7), first);
        EXPECT_EQ(sprite->textureFrame(7), 0);
        EXPECT_FALSE(sprite->hasTextureAtFrame(7));
        ASSERT_TRUE(waitFor(7));
        struct FrameNode : Node {
            void draw() override { texture->draw(Frame(0, 0, 1, 1), Frame(-10, -10, 20, 20)); }
            Texture* texture = nullptr;
        };
        auto* node = keep(new FrameNode());
        node->texture = sprite->textureAtFrame(7);
        ASSERT_NE(node->texture, nullptr);
        EXPECT_NE(node->texture, first);
        EXPECT_EQ(sprite->textureFrame(7), 7);
        render();
        EXPECT_TRUE(pixelIs(at(0, 0), bgr[3][0], bgr[3][1], bgr[3][2], 255, 8));  // white
        node->texture = nullptr;
        node->removeFromParent();

        // An earlier frame is decoded on the worker too (a decoder starting
        // over), frame 7 standing in meanwhile.
        Texture* seven = sprite->textureAtFrame(7);
        EXPECT_EQ(sprite->textureAtFrame(2), seven);
        EXPECT_EQ(sprite->textureFrame(2), 7);
        ASSERT_TRUE(waitFor(2));
        node = keep(new FrameNode());
        node->texture = sprite->textureAtFrame(2);
        EXPECT_EQ(sprite->textureFrame(2), 2);
        render();
        EXPECT_TRUE(pixelIs(at(0, 0), bgr[2][0], bgr[2][1], bgr[2][2], 255, 8));  // blue
        node->texture = nullptr;
        node->removeFromParent();
        sprite.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
}

TEST_F(ImageSpriteTest, StillImagesDecodeToFitAndReportTheirFullSize) {
    QImage img(1600, 1200, QImage::Format_RGB32);
    img.fill(Qt::green);
    const std::string jpeg = write("photo.jpg", test::encode(img, "jpeg"));
    const std::string png = write("photo.png", test::encode(img, "png"));
    struct Row {
        const std::string& path;
        int boxW, boxH;
        float heldW, heldH;
    } rows[] = {
        {jpeg, 400, 300, 400, 300},      // a quarter: the DCT's 2/8
        {jpeg, 500, 500, 600, 450},      // covers 500 x 375: 3/8
        {jpeg, 4000, 4000, 1600, 1200},  // never enlarged
        {png, 400, 300, 400, 300},       // scaled after decoding
        {png, 1000, 750, 1600, 1200},    // saves too little to scale
    };
    for (const Row& r : rows) {
        std::unique_ptr<ImageSprite> sprite(ImageSprite::createFromFile(r.path.c_str()));
        ASSERT_NE(sprite, nullptr);
        sprite->source()->decodeToFit(r.boxW, r.boxH);
        sprite->loadImageAtFrame(0);
        EXPECT_EQ(sprite->size(), Vector3(1600, 1200, 0)) << r.path;
        EXPECT_EQ(sprite->heldSize(), Vector3(r.heldW, r.heldH, 0)) << r.path << " in " << r.boxW;
        EXPECT_EQ(sprite->isReduced(), r.heldW < 1600) << r.path << " in " << r.boxW;
    }
}

TEST_F(ImageSpriteTest, ACancelledDecodeYieldsNoImage) {
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(Qt::blue);
    for (const char* name : {"c.jpg", "c.png"}) {
        std::unique_ptr<ImageSprite> sprite(ImageSprite::createFromFile(
            write(name, test::encode(img, QByteArray(name).endsWith("jpg") ? "jpeg" : "png"))
                .c_str()));
        ASSERT_NE(sprite, nullptr);
        auto cancelled = std::make_shared<std::atomic<bool>>(true);
        sprite->source()->cancelFlag(cancelled);
        testing::internal::CaptureStdout();
        sprite->loadImageAtFrame(0);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(sprite->hasBitmapAtFrame(0)) << name;
        cancelled->store(false);
        sprite->loadImageAtFrame(0);
        EXPECT_TRUE(sprite->hasBitmapAtFrame(0)) << name;
    }
}

class SpriteNodeTest : public ImageSpriteTest {
protected:
    SpriteNode* gifNode() {
        auto* node = keep(new SpriteNode());
        node->sprite(threeFrames());
        return node;
    }
    // Renders at scene time t and names the colour at the centre.
    const char* colourAt(double t) {
        render(t);
        const test::Pixel p = at(0, 0);
        if (test::near(p, 0, 0, 255, 255)) return "red";
        if (test::near(p, 0, 255, 0, 255)) return "green";
        if (test::near(p, 255, 0, 0, 255)) return "blue";
        if (test::near(p, 0, 0, 0, 0)) return "nothing";
        return "other";
    }
};

TEST_F(SpriteNodeTest, TransparentPngDrawsPremultipliedAtItsPixelSize) {
    // 20 x 10: left half red at half alpha, right half opaque green.
    QImage img(20, 10, QImage::Format_ARGB32);
    img.fill(qRgba(0, 255, 0, 255));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) img.setPixel(x, y, qRgba(255, 0, 0, 128));
    auto* node = keep(new SpriteNode());
    node->sprite(ImageSprite::createFromFile(write("t.png", test::encode(img, "png")).c_str()));
    ASSERT_NE(node->sprite(), nullptr);
    EXPECT_EQ(node->size(), Vector3(20, 10, 0));
    render();
    EXPECT_TRUE(pixelIs(at(-5, 0), 0, 0, 128, 128));
    EXPECT_TRUE(pixelIs(at(5, 0), 0, 255, 0, 255));
    EXPECT_TRUE(pixelIs(at(-12, 0), 0, 0, 0, 0)) << "left of the image";
    EXPECT_TRUE(pixelIs(at(5, 7), 0, 0, 0, 0)) << "above the image";
    EXPECT_TRUE(pixelIs(at(5, -7), 0, 0, 0, 0)) << "below the image";
}

TEST_F(SpriteNodeTest, PlaysFramesAtTheirTimesLoopingAndNot) {
    SpriteNode* node = gifNode();
    ImageSource* source = static_cast<ImageSprite*>(node->sprite())->source();
    // Playback starts at the first render (scene time 10).
    struct Step {
        double t;
        const char* colour;
        double playback;
    } looping[] = {{10, "red", 0},        {10.05, "red", 0.05}, {10.15, "green", 0.15},
                   {10.35, "blue", 0.35}, {10.9, "red", 0.1},   {11.05, "blue", 0.25}};
    for (const Step& s : looping) {
        EXPECT_STREQ(colourAt(s.t), s.colour) << "t = " << s.t;
        EXPECT_NEAR(node->clock().time(), s.playback, 1e-9) << "t = " << s.t;
    }
    EXPECT_EQ(source->decodeCount(), 3);  // each frame once, however often shown

    SpriteNode* once = gifNode();
    once->isLooping(false);
    node->removeFromParent();
    EXPECT_STREQ(colourAt(20), "red");
    EXPECT_STREQ(colourAt(20.9), "blue");
    EXPECT_STREQ(colourAt(25), "blue");
    EXPECT_NEAR(once->clock().time(), 5, 1e-9);
}

TEST_F(SpriteNodeTest, OnlyShownFramesAreDecoded) {
    auto* node = keep(new SpriteNode());
    node->sprite(ImageSprite::createFromFile(
        write("five.gif",
              test::gifSolid(8, 8, {{Red, 10}, {Green, 10}, {Blue, 10}, {White, 10}, {Black, 10}}))
            .c_str()));
    ImageSource* source = static_cast<ImageSprite*>(node->sprite())->source();
    node->isLooping(false);
    EXPECT_STREQ(colourAt(0), "red");
    EXPECT_STREQ(colourAt(0.15), "green");
    EXPECT_EQ(source->decodeCount(), 2);
    // Jumping ahead to frame 4: a GIF frame draws over the one before it, so
    // the decoder passes through frames 2 and 3 on the way.
    colourAt(0.45);
    EXPECT_EQ(source->decodeCount(), 5);
}

TEST_F(SpriteNodeTest, PauseHoldsStopRewinds) {
    SpriteNode* node = gifNode();
    EXPECT_STREQ(colourAt(1), "red");
    EXPECT_STREQ(colourAt(1.15), "green");
    node->pause();
    EXPECT_TRUE(node->isPaused());
    EXPECT_STREQ(colourAt(1.3), "green");
    node->play();
    EXPECT_STREQ(colourAt(1.35), "green");  // continues from 0.15
    EXPECT_NEAR(node->clock().time(), 0.2, 1e-9);
    node->stop();
    EXPECT_TRUE(node->isStopped());
    node->play();
    EXPECT_STREQ(colourAt(2), "red");
    EXPECT_NEAR(node->clock().time(), 0, 1e-9);
}

TEST_F(SpriteNodeTest, FrameLosslessNeverSkipsAFrame) {
    SpriteNode* node = gifNode();
    node->isFrameLossless(true);
    EXPECT_STREQ(colourAt(10), "red");
    // From 0 a jump to 0.35 would skip green: playback moves on by frame 0's
    // delay instead.
    colourAt(10.35);
    EXPECT_NEAR(node->clock().time(), 0.1, 1e-9);
    EXPECT_STREQ(colourAt(10.4), "green");  // 0.15: the next frame, kept
    EXPECT_NEAR(node->clock().time(), 0.15, 1e-9);
    EXPECT_STREQ(colourAt(10.42), "green");  // same frame: time as it is
    EXPECT_NEAR(node->clock().time(), 0.17, 1e-9);
}

TEST_F(SpriteNodeTest, SettingSprites) {
    auto* node = keep(new SpriteNode());
    node->size(5, 5, 0);
    Sprite* sprite = threeFrames();
    node->sprite(sprite);
    EXPECT_EQ(node->size(), Vector3(16, 16, 0));
    node->sprite(sprite);  // the same sprite again is kept, not deleted
    EXPECT_EQ(node->sprite(), sprite);
    EXPECT_EQ(node->sprite()->frames(), 3);
    node->size(30, 30, 0);
    node->sprite(nullptr);
    EXPECT_EQ(node->size(), Vector3(30, 30, 0));
    EXPECT_STREQ(colourAt(0), "nothing");
}

}  // namespace
}  // namespace orra
