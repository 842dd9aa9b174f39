/*
 * Checks off-screen Drawable targets under a fresh headless context per test. Sizes are rounded up
 * to even and clamped at zero. A single-sample target is cleared and read back into a Bitmap that
 * is reused until the size changes. A multisampled target gives no bitmap and is read through a
 * blit into a plain one. A shared drawable has zero size and leaves the read binding and viewport
 * untouched.
 */
#include "engine/gl/drawable.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/gl/context.h"
#include "engine/gl/gl.h"
#include "engine/util/bitmap.h"
#include "gl_test_util.h"
#include "tests/support/gl_required.h"

namespace orra {
namespace {

using test::pixelAt;

class DrawableTest : public ::testing::Test {
protected:
    // The fixture holds the context, so drawables made in a test body are destroyed while it still
    // exists.
    void SetUp() override {
        context.reset(Context::create());
        MURA_REQUIRE_GL(context, "no headless GL context");
    }
    std::unique_ptr<Context> context;
};

TEST_F(DrawableTest, SizesAreMadeEven) {
    struct Row {
        int w, h, samples;
        int ew, eh, es;
        bool complete;
    };
    // Odd sizes round up (641 to 642, 1 to 2); 0 x 0 stays so and is incomplete; negative width
    // and samples clamp to 0 while height 3 rounds to 4. An incomplete drawable gives no bitmap.
    const Row rows[] = {
        {641, 480, 0, 642, 480, 0, true},
        {1, 1, 0, 2, 2, 0, true},
        {0, 0, 0, 0, 0, 0, false},
        {-5, 3, -2, 0, 4, 0, false},
    };
    for (const Row& r : rows) {
        std::unique_ptr<Drawable> d(Drawable::create(r.w, r.h, r.samples));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->width(), r.ew) << r.w << "x" << r.h;
        EXPECT_EQ(d->height(), r.eh) << r.w << "x" << r.h;
        EXPECT_EQ(d->samples(), r.es) << r.w << "x" << r.h;
        EXPECT_EQ(d->complete(), r.complete) << r.w << "x" << r.h;
        if (!r.complete) {
            EXPECT_EQ(d->bitmap(), nullptr) << r.w << "x" << r.h;
        }
        // The setter rounds as well, so 7 becomes 8 on every row, incomplete ones included.
        d->width(7);
        EXPECT_EQ(d->width(), 8);
    }
}

TEST_F(DrawableTest, ReadsBackClearedPixels) {
    std::unique_ptr<Drawable> d(Drawable::create(4, 2, 0));
    ASSERT_TRUE(d->complete());
    d->begin();
    d->clear(1, 0, 0, 1);
    Bitmap* bitmap = d->bitmap();
    ASSERT_NE(bitmap, nullptr);
    // 4 x 2 is already even, so the bitmap keeps the requested size.
    ASSERT_EQ(bitmap->width(), 4);
    ASSERT_EQ(bitmap->height(), 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            test::Pixel p = pixelAt(bitmap, x, y);
            EXPECT_EQ(p.b, 0);
            EXPECT_EQ(p.g, 0);
            EXPECT_EQ(p.r, 255);
            EXPECT_EQ(p.a, 255);
        }
    }
    // The same bitmap is reused while the size stays; a new size gets a new
    // one instead of reading past the old buffer.
    EXPECT_EQ(d->bitmap(), bitmap);
    d->width(8);
    d->height(6);
    Bitmap* larger = d->bitmap();
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(larger->width(), 8);
    EXPECT_EQ(larger->height(), 6);
}

TEST_F(DrawableTest, MultisampledDrawableIsResolvedByBlit) {
    // Both targets are 16 x 16; the 4-sample one gives no bitmap and must be resolved into the
    // plain one first.
    std::unique_ptr<Drawable> msaa(Drawable::create(16, 16, 4));
    std::unique_ptr<Drawable> plain(Drawable::create(16, 16, 0));
    ASSERT_TRUE(msaa->complete());
    msaa->begin();
    msaa->clear(0, 1, 0, 1);
    EXPECT_EQ(msaa->bitmap(), nullptr);  // not readable directly
    msaa->blit(plain.get());
    Bitmap* bitmap = plain->bitmap();
    ASSERT_NE(bitmap, nullptr);
    test::Pixel p = pixelAt(bitmap, 7, 9);
    EXPECT_EQ(p.g, 255);
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawableTest, SharedDrawableOwnsNothingAndBlitsNothing) {
    std::unique_ptr<Drawable> offscreen(Drawable::create(4, 4, 0));
    std::unique_ptr<Drawable> shared(Drawable::createShared());
    EXPECT_TRUE(shared->shared());
    EXPECT_EQ(shared->width(), 0);
    // The offscreen framebuffer is bound for reading first, so any change blit makes to the read
    // binding would show; a shared drawable must leave it even with a null target.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, offscreen->framebuffer());
    shared->blit(nullptr);
    GLint read = -1;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    EXPECT_EQ(static_cast<GLuint>(read), offscreen->framebuffer());
    EXPECT_EQ(shared->bitmap(), nullptr);
    // begin() on a 0 x 0 drawable leaves the viewport as it was.
    glViewport(1, 2, 3, 4);
    shared->begin();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 3);
    EXPECT_EQ(viewport[3], 4);
}

}  // namespace
}  // namespace orra
