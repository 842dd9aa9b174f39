#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "engine/gl/texture.h"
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
    const unsigned char px[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    std::memcpy(b->pixels(), px, 16);
    return b;
}

Bitmap* solidBitmap(int w, int h, unsigned char b, unsigned char g, unsigned char r, unsigned char a) {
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

TEST_F(TextureTest, BitmapBeyondTheLimitIsStoredScaledDown) {
    // With the largest side limited to 4, a 16 x 8 bitmap (left half red,
    // right half blue) is stored at 4 x 2 and still draws whole at its size.
    Texture::maxSize(4);
    std::unique_ptr<Bitmap> wide(solidBitmap(16, 8, 255, 0, 0, 255));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            unsigned char* p = reinterpret_cast<unsigned char*>(wide->pixels()) + (y * 16 + x) * 4;
            p[0] = 0, p[2] = 255;
        }
    std::unique_ptr<Texture> texture(Texture::createFromBitmap(wide.get()));
    Texture::maxSize(0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->size(), Vector3(16, 8, 0));
    GLint storedWidth = 0;
    texture->bind();
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &storedWidth);
    texture->unbind();
    EXPECT_EQ(storedWidth, 4);
    auto* node = keep(new TextureNode());
    node->texture = texture.get();
    render();
    EXPECT_TRUE(pixelIs(at(-45, 0), 0, 0, 255, 255)) << "left red";
    EXPECT_TRUE(pixelIs(at(45, 0), 255, 0, 0, 255)) << "right blue";
    EXPECT_GE(Texture::maxSize(), 1024);  // the GL's own limit again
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
