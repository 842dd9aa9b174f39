/*
 * Checks text rendering in the headless scene. Text measures a string and draws it into a Bitmap,
 * honouring a font colour, a maximum width that wraps lines and a maximum height that drops lines.
 * TextSprite wraps that drawing as a one-frame sprite that a SpriteNode renders. SetUpTestSuite
 * creates the QGuiApplication before any test runs. inkOf reduces a drawn bitmap to the rows it
 * covers and to whether its colours stay premultiplied font red.
 */
#include "engine/impl/text_sprite.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <memory>

#include "engine/gl/texture.h"
#include "engine/impl/sprite_node.h"
#include "engine/impl/text.h"
#include "tests/engine/impl/offscreen_fixture.h"

namespace orra {
namespace {

// Fonts need the GUI application object.
class TextTest : public test::OffscreenTest {
protected:
    // argc and argv are static because QGuiApplication keeps a reference to argc and uses argv for
    // its whole life. The qGuiApp check keeps it to one instance per process.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "text_sprite_test";
        static char* argv[] = {name, nullptr};
        if (!qGuiApp) new QGuiApplication(argc, argv);
    }
};

struct Ink {
    int firstRow = -1, lastRow = -1;  // rows with any coverage, top row 0
    bool onlyFontColour = true;       // every pixel is premultiplied red
    bool solid = false;               // some pixel fully covered
};

// Reads four bytes per pixel in the fixture's B, G, R, A order, with rows packed back to back and
// no padding between them.
Ink inkOf(const Bitmap& b) {
    Ink ink;
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            const auto* p =
                reinterpret_cast<const unsigned char*>(b.pixels()) + (y * b.width() + x) * 4;
            // Premultiplied colour is zero wherever alpha is zero, so any colour on a transparent
            // pixel counts against the font colour.
            if (p[3] == 0) {
                if (p[0] || p[1] || p[2]) ink.onlyFontColour = false;
                continue;
            }
            if (ink.firstRow < 0) ink.firstRow = y;
            ink.lastRow = y;
            // Premultiplied red means blue and green are zero and red equals alpha within one; for
            // example, a half-covered pixel of 0, 0, 128, 128 passes.
            if (p[0] != 0 || p[1] != 0 || std::abs(p[2] - p[3]) > 1) ink.onlyFontColour = false;
            if (p[3] == 255) ink.solid = true;
        }
    }
    return ink;
}

TEST_F(TextTest, RendersIntoItsMeasuredSizeTopAligned) {
    Text text("Hello");
    text.fontColor(Color(1, 0, 0, 1));
    int w = 0, h = 0;
    text.calculateSize(&w, &h);
    std::unique_ptr<Bitmap> bitmap(text.drawToBitmap());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width(), w);
    EXPECT_EQ(bitmap->height(), h);
    // One line of a 40-pixel font: as tall as its ascent plus descent.
    QFont font("Helvetica");
    font.setPixelSize(40);
    const QFontMetricsF metrics(font);
    EXPECT_NEAR(h, metrics.ascent() + metrics.descent(), 2);
    EXPECT_GT(w, 40);

    const Ink ink = inkOf(*bitmap);
    EXPECT_TRUE(ink.onlyFontColour);
    EXPECT_TRUE(ink.solid);
    // "Hello" has no descenders: ink starts near the top and ends at the
    // baseline, above the descent.
    EXPECT_GE(ink.firstRow, 0);
    // With h = 48, ink must begin above row 16 and end by row 45.
    EXPECT_LT(ink.firstRow, h / 3);
    EXPECT_LT(ink.lastRow, h - 2);
}

TEST_F(TextTest, WrapsAtTheMaxWidthAndKeepsLinesThatFit) {
    Text line("one two three four five six");
    int singleW = 0, singleH = 0;
    line.calculateSize(&singleW, &singleH);

    Text wrapped("one two three four five six");
    wrapped.maxWidth(singleW / 2);
    int w = 0, h = 0;
    wrapped.calculateSize(&w, &h);
    EXPECT_LE(w, singleW / 2);
    EXPECT_GT(h, singleH * 2 - 2);  // at least three lines

    // With 1.5 lines of room the result is exactly one line: a line that does not fit whole is
    // dropped, not clipped.
    wrapped.maxHeight(singleH + singleH / 2);  // room for one line only
    wrapped.calculateSize(&w, &h);
    EXPECT_EQ(h, singleH);

    // Five pixels hold no line at all, so the size is zero and there is nothing to draw.
    Text tooLow("x");
    tooLow.maxHeight(5);
    tooLow.calculateSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(tooLow.drawToBitmap(), nullptr);
}

TEST_F(TextTest, TextSpriteDrawsThroughASpriteNode) {
    EXPECT_EQ(TextSprite::create(""), nullptr);
    EXPECT_EQ(TextSprite::create(nullptr), nullptr);

    std::unique_ptr<TextSprite> small(TextSprite::create("Mura", 20, Color(1, 1, 1, 1)));
    std::unique_ptr<TextSprite> normal(TextSprite::create("Mura"));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(small->frames(), 1);
    EXPECT_EQ(small->duration(), 0);
    EXPECT_LT(small->height(), normal->height());  // size 0 keeps the default 40
    EXPECT_EQ(small->textureAtTime(99.0), small->texture());
    EXPECT_EQ(small->textureAtFrame(7), small->texture());
    EXPECT_EQ(small->texture()->size(), small->size());

    // keep hands the node to the fixture, which frees it while the context is current.
    auto* node = keep(new SpriteNode());
    node->sprite(TextSprite::create("MMMM", 40, Color(0, 0, 1, 1)));
    ASSERT_NE(node->sprite(), nullptr);
    render();
    int blue = 0, other = 0;
    // Scans an 80 by 40 window around the scene centre, where the sprite is expected to land.
    for (int y = -20; y < 20; ++y) {
        for (int x = -40; x < 40; ++x) {
            const test::Pixel p = at(float(x), float(y));
            if (p.a == 0) continue;
            if (p.b > 200 && p.r == 0 && p.g == 0) ++blue;
            // Any red or green above rounding noise would mean the blue font colour was mixed with
            // something else.
            if (p.r > 2 || p.g > 2) ++other;
        }
    }
    EXPECT_GT(blue, 50);
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace orra
