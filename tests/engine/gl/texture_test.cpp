#include "engine/gl/texture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/node.h"
#include "engine/util/bitmap.h"
#include "tests/engine/impl/offscreen_fixture.h"

namespace orra {
namespace {

using test::pixelIs;

// 2 x 2 BGRA, top row first: red, green / blue, white.
Bitmap* cornersBitmap() {
    Bitmap* b = Bitmap::create(2, 2);
    const unsigned char px[16] = {0,   0, 255, 255, 0,   255, 0,   255,
                                  255, 0, 0,   255, 255, 255, 255, 255};
    std::memcpy(b->pixels(), px, 16);
    return b;
}

Bitmap* solidBitmap(int w, int h, unsigned char b, unsigned char g, unsigned char r,
                    unsigned char a) {
    Bitmap* bitmap = Bitmap::create(w, h);
    for (int i = 0; i < w * h; ++i) {
        unsigned char* p = reinterpret_cast<unsigned char*>(bitmap->pixels()) + i * 4;
        p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    }
    return bitmap;
}

// Draws its texture's whole image onto (-50, -25, 100, 50).
class TextureNode : public Node {
public:
    void draw() override { texture->draw(Frame(0, 0, 1, 1), Frame(-50, -25, 100, 50)); }
    Texture* texture = nullptr;
};

class TextureTest : public test::OffscreenTest {};

// Two white quads in 2-D coordinates (origin top left, y down), the left one
// wound one way and the right one the other: with face culling on, one of
// them is dropped.
class WindingsNode : public Node {
public:
    void draw() override {
        glDisable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        quad(20, 50, false);
        quad(78, 108, true);
    }

private:
    static void quad(float x0, float x1, bool clockwise) {
        const float y0 = 40, y1 = 80;
        glBegin(GL_QUADS);
        glVertex3f(x0, y0, 0);
        if (clockwise) {
            glVertex3f(x1, y0, 0);
            glVertex3f(x1, y1, 0);
            glVertex3f(x0, y1, 0);
        } else {
            glVertex3f(x0, y1, 0);
            glVertex3f(x1, y1, 0);
            glVertex3f(x1, y0, 0);
        }
        glEnd();
    }
};

TEST_F(TextureTest, DrawsTheWholeImageUprightCentred) {
    std::unique_ptr<Bitmap> bitmap(cornersBitmap());
    std::unique_ptr<Texture> texture(Texture::createFromBitmap(bitmap.get()));
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->name(), 0u);
    EXPECT_EQ(texture->size(), Vector3(2, 2, 0));
    auto* node = keep(new TextureNode());
    node->texture = texture.get();
    render();
    // Texel centres sit at x = +-25, y = +-12.5; beyond them the colour is pure.
    EXPECT_TRUE(pixelIs(at(-40, 20), 0, 0, 255, 255)) << "top left red";
    EXPECT_TRUE(pixelIs(at(40, 20), 0, 255, 0, 255)) << "top right green";
    EXPECT_TRUE(pixelIs(at(-40, -20), 255, 0, 0, 255)) << "bottom left blue";
    EXPECT_TRUE(pixelIs(at(40, -20), 255, 255, 255, 255)) << "bottom right white";
    EXPECT_TRUE(pixelIs(at(-55, 0), 0, 0, 0, 0)) << "left of the quad";
    EXPECT_TRUE(pixelIs(at(0, 30), 0, 0, 0, 0)) << "above the quad";
    EXPECT_TRUE(pixelIs(at(0, -30), 0, 0, 0, 0)) << "below the quad";
}

TEST_F(TextureTest, ReloadReplacesPixelsInPlace) {
    std::unique_ptr<Bitmap> first(cornersBitmap());
    std::unique_ptr<Texture> texture(Texture::createFromBitmap(first.get()));
    ASSERT_NE(texture, nullptr);
    const unsigned int name = texture->name();
    std::unique_ptr<Bitmap> yellow(solidBitmap(2, 2, 0, 255, 255, 255));
    texture->loadBitmap(yellow.get());
    EXPECT_EQ(texture->name(), name);
    auto* node = keep(new TextureNode());
    node->texture = texture.get();
    render();
    EXPECT_TRUE(pixelIs(at(-40, 20), 0, 255, 255, 255));
    EXPECT_TRUE(pixelIs(at(40, -20), 0, 255, 255, 255));

    // A smaller bitmap updates the size; a larger one is clipped to the
    // storage rather than failing (its top-left 2 x 2 shows).
    std::unique_ptr<Bitmap> one(solidBitmap(1, 1, 255, 0, 0, 255));
    texture->loadBitmap(one.get());
    EXPECT_EQ(texture->size(), Vector3(1, 1, 0));
    std::unique_ptr<Bitmap> big(solidBitmap(4, 4, 0, 255, 0, 255));
    texture->loadBitmap(big.get());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    render();
    EXPECT_TRUE(pixelIs(at(-40, 20), 0, 255, 0, 255));
}

TEST_F(TextureTest, OpacityModulatesPremultipliedTexels) {
    std::unique_ptr<Bitmap> white(solidBitmap(2, 2, 255, 255, 255, 255));
    std::unique_ptr<Texture> texture(Texture::createFromBitmap(white.get()));
    auto* node = keep(new TextureNode());
    node->texture = texture.get();
    node->opacity(0.5f);
    render();
    EXPECT_TRUE(pixelIs(at(0, 0), 128, 128, 128, 128));
}

// A bitmap whose every pixel tells its place: blue = x, green = y, red = x ^ y.
Bitmap* coordinateBitmap(int w, int h) {
    Bitmap* bitmap = Bitmap::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = reinterpret_cast<unsigned char*>(bitmap->pixels()) + (y * w + x) * 4;
            p[0] = (unsigned char)x, p[1] = (unsigned char)y, p[2] = (unsigned char)(x ^ y),
            p[3] = 255;
        }
    return bitmap;
}

// Draws its texture at one texel per pixel, its top-left texel at the
// framebuffer's top-left pixel.
class OneToOneNode : public Node {
public:
    void draw() override {
        const float w = texture->width(), h = texture->height();
        texture->draw(Frame(0, 0, 1, 1), Frame(-64, 64 - h, w, h));
    }
    Texture* texture = nullptr;
};

TEST_F(TextureTest, BitmapBeyondTheLimitIsTiledAtFullDetail) {
    // With the largest side limited to 24, a 100 x 40 bitmap needs 5 x 2
    // tiles; drawn at 1:1 every probed pixel is the source's own.
    Texture::maxSize(24);
    std::unique_ptr<Bitmap> source(coordinateBitmap(100, 40));
    const long long before = TextureMemory::used();
    std::unique_ptr<Texture> texture(Texture::createFromBitmap(source.get()));
    Texture::maxSize(0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->size(), Vector3(100, 40, 0));
    EXPECT_EQ(texture->tileCount(), 10);
    EXPECT_EQ(TextureMemory::used() - before, 100 * 40 * 4);
    auto* node = keep(new OneToOneNode());
    node->texture = texture.get();
    const Bitmap* shot = render();
    int checked = 0;
    // Tile edges (23/24, 47/48, ...) and inner pixels, all four corners.
    for (int x : {0, 1, 23, 24, 25, 47, 48, 71, 72, 95, 96, 99})
        for (int y : {0, 12, 23, 24, 39}) {
            const test::Pixel p = test::pixelAt(shot, x, kSize - 1 - y);
            EXPECT_TRUE(pixelIs(p, x, y, x ^ y, 255, 0)) << "at " << x << "," << y;
            ++checked;
        }
    EXPECT_EQ(checked, 60);
    texture.reset();
    EXPECT_EQ(TextureMemory::used(), before);
}

TEST_F(TextureTest, TiledTextureReloadsInPlaceAndDrawsParts) {
    Texture::maxSize(16);
    std::unique_ptr<Bitmap> source(coordinateBitmap(40, 20));
    std::unique_ptr<Texture> texture(Texture::createFromBitmap(source.get()));
    Texture::maxSize(0);
    ASSERT_EQ(texture->tileCount(), 6);
    std::unique_ptr<Bitmap> yellow(solidBitmap(40, 20, 0, 255, 255, 255));
    texture->loadBitmap(yellow.get());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The right half of the image (u 0.5...1) over the whole quad.
    struct Half : Node {
        void draw() override { texture->draw(Frame(0.5f, 0, 0.5f, 1), Frame(-50, -25, 100, 50)); }
        Texture* texture = nullptr;
    };
    auto* node = keep(new Half());
    node->texture = texture.get();
    render();
    EXPECT_TRUE(pixelIs(at(-45, 20), 0, 255, 255, 255));
    EXPECT_TRUE(pixelIs(at(45, -20), 0, 255, 255, 255));
    EXPECT_TRUE(pixelIs(at(0, 0), 0, 255, 255, 255));
    EXPECT_TRUE(pixelIs(at(-55, 0), 0, 0, 0, 0));
}

TEST_F(TextureTest, MemoryIsCountedPerLevelAndGivenBack) {
    const long long before = TextureMemory::used();
    // Drawn onto 100 x 50 pixels: 256 x 128 is minified to 0.39, below half size.
    std::unique_ptr<Bitmap> bitmap(solidBitmap(256, 128, 1, 2, 3, 255));
    auto plain = std::make_unique<Texture>();
    plain->loadBitmap(bitmap.get());
    EXPECT_EQ(plain->bytes(), 256 * 128 * 4);
    auto mipmapped = std::make_unique<Texture>();
    mipmapped->mipmaps(true);
    mipmapped->loadBitmap(bitmap.get());
    EXPECT_FALSE(mipmapped->mipmapsBuilt()) << "levels are built when first drawn small";
    EXPECT_EQ(mipmapped->bytes(), plain->bytes());
    auto* node = keep(new TextureNode());
    node->texture = mipmapped.get();
    render();
    ASSERT_TRUE(mipmapped->mipmapsBuilt());
    // 256x128 + 128x64 + ... + 1x1
    EXPECT_EQ(mipmapped->bytes(), 4 * (32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 2 + 1));
    EXPECT_TRUE(pixelIs(at(0, 0), 1, 2, 3, 255));
    EXPECT_EQ(TextureMemory::used() - before, plain->bytes() + mipmapped->bytes());
    EXPECT_GE(TextureMemory::peak(), TextureMemory::used());
    mipmapped->loadBitmap(bitmap.get());  // a reload allocates nothing new
    EXPECT_EQ(TextureMemory::used() - before, plain->bytes() + mipmapped->bytes());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    node->removeFromParent();
    plain.reset();
    mipmapped.reset();
    EXPECT_EQ(TextureMemory::used(), before);
}

TEST_F(TextureTest, MipmapsWaitForADrawBelowHalfSize) {
    // Bitmaps drawn onto 100 x 50 pixels, from magnified to just above half size.
    struct Case {
        int width, height;
        bool built;
    };
    for (const Case c :
         {Case{64, 32, false}, Case{100, 50, false}, Case{190, 95, false}, Case{210, 105, true}}) {
        std::unique_ptr<Bitmap> bitmap(solidBitmap(c.width, c.height, 0, 0, 255, 255));
        auto texture = std::make_unique<Texture>();
        texture->mipmaps(true);
        texture->loadBitmap(bitmap.get());
        auto* node = keep(new TextureNode());
        node->texture = texture.get();
        render();
        EXPECT_EQ(texture->mipmapsBuilt(), c.built) << c.width << " x " << c.height;
        EXPECT_TRUE(pixelIs(at(0, 0), 0, 0, 255, 255)) << c.width << " x " << c.height;
        node->removeFromParent();
    }
}

TEST_F(TextureTest, DrawingLeavesTheCallersCullingAlone) {
    // A 2-D view draws without face culling; a sprite drawn first must not
    // turn it back on for what follows.
    std::unique_ptr<Bitmap> bitmap(solidBitmap(4, 4, 0, 0, 255, 255));
    auto* sprite = keep(new SpriteNode());
    sprite->sprite(ImageSprite::createFromBitmap(bitmap.get()));
    ASSERT_NE(sprite->sprite(), nullptr);
    keep(new WindingsNode());

    scene->view2D();
    ASSERT_FALSE(glIsEnabled(GL_CULL_FACE));
    scene->renderAtTime(0);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE)) << "the sprite turned culling on";
    scene->drawable()->finish();
    const Bitmap* frame = scene->drawable()->bitmap();
    // Rows are read back from the bottom: 2-D y = 60 is row 128 - 60.
    EXPECT_TRUE(pixelIs(test::pixelAt(frame, 35, kSize - 60), 255, 255, 255, 255)) << "left quad";
    EXPECT_TRUE(pixelIs(test::pixelAt(frame, 93, kSize - 60), 255, 255, 255, 255)) << "right quad";
    EXPECT_TRUE(pixelIs(test::pixelAt(frame, 64, kSize - 60), 0, 0, 0, 0)) << "between the quads";

    // The 3-D view keeps its culling after a sprite too.
    scene->view3D();
    scene->renderAtTime(0);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(TextureTest, NoBitmapNoTexture) {
    EXPECT_EQ(Texture::createFromBitmap(nullptr), nullptr);
    Texture empty;
    EXPECT_EQ(empty.name(), 0u);
    empty.draw(Frame(0, 0, 1, 1), Frame(-10, -10, 20, 20));  // draws nothing, no GL call
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace orra

namespace orra {
namespace {

// A 24-megapixel zone plate (rings whose frequency rises towards the corners
// up to the source's own limit) fitted to 800 x 600, the case where an
// unfiltered minification shows moire. Compared with the same image scaled
// down on the CPU by area averaging.
class FittedPhotoTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 800, kHeight = 600;
    static constexpr int kSourceWidth = 5656, kSourceHeight = 4242;

    void SetUp() override {
        Context* context = Context::create();
        ASSERT_NE(context, nullptr);
        scene.reset(Scene::createWith(context, Drawable::create(kWidth, kHeight, 0)));
        ASSERT_NE(scene, nullptr);
        scene->backgroundColor(Color(0, 0, 0, 0));
        photo.reset(Bitmap::create(kSourceWidth, kSourceHeight));
        QImage grey(kSourceWidth, kSourceHeight, QImage::Format_Grayscale8);
        // cos(k r^2) with k = pi / 7200: half a cycle per pixel at r = 3600.
        // It repeats every 14400 in r^2, so one table serves every pixel.
        constexpr long long kPeriod = 14400;
        std::vector<unsigned char> ring(kPeriod);
        for (long long i = 0; i < kPeriod; ++i)
            ring[size_t(i)] = static_cast<unsigned char>(
                std::lround(127.5 + 127.5 * std::cos(2 * M_PI * double(i) / kPeriod)));
        for (int y = 0; y < kSourceHeight; ++y) {
            uchar* row = grey.scanLine(y);
            unsigned char* out =
                reinterpret_cast<unsigned char*>(photo->pixels()) + size_t(y) * kSourceWidth * 4;
            const long long dy = y - kSourceHeight / 2;
            for (int x = 0; x < kSourceWidth; ++x) {
                const long long dx = x - kSourceWidth / 2;
                const unsigned char v = ring[size_t((dx * dx + dy * dy) % kPeriod)];
                row[x] = v;
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = v;
                out[4 * x + 3] = 255;
            }
        }
        reference = grey.scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    void TearDown() override {
        if (scene) scene->context()->makeCurrent();
        node.reset();
        scene.reset();
    }

    // Mean absolute difference (0...255) between the fitted texture and the reference.
    double fittedError(bool mipmaps) {
        scene->context()->makeCurrent();
        auto texture = std::make_unique<Texture>();
        texture->mipmaps(mipmaps);
        texture->loadBitmap(photo.get());
        struct Fit : Node {
            void draw() override { texture->draw(Frame(0, 0, 1, 1), Frame(-400, -300, 800, 600)); }
            Texture* texture = nullptr;
        };
        node = std::make_unique<Fit>();
        static_cast<Fit*>(node.get())->texture = texture.get();
        scene->addNode(node.get());
        scene->view3D();
        scene->renderAtTime(0);
        scene->drawable()->finish();
        const Bitmap* shot = scene->drawable()->bitmap();
        double sum = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Read-back rows start at the bottom.
                const int drawn = test::pixelAt(shot, x, kHeight - 1 - y).g;
                sum += std::abs(drawn - int(reference.constScanLine(y)[x]));
            }
        node->removeFromParent();
        node.reset();
        return sum / (kWidth * kHeight);
    }

    std::unique_ptr<Scene> scene;
    std::unique_ptr<Bitmap> photo;
    std::unique_ptr<Node> node;
    QImage reference;
};

TEST_F(FittedPhotoTest, MipmappedPhotoMatchesTheAreaAveragedReference) {
    const double mipmapped = fittedError(true);
    EXPECT_LT(mipmapped, 10.0) << "trilinear minification should average the rings out";
    // The same drawing without mipmaps picks single texels: the rings alias,
    // which is what the comparison is there to catch.
    const double plain = fittedError(false);
    EXPECT_GT(plain, 3 * mipmapped) << "plain " << plain << ", mipmapped " << mipmapped;
}

}  // namespace
}  // namespace orra
