// The checkerboard behind transparent images, drawn offscreen and read back:
// its cells keep their size on the screen whatever the zoom, it lies exactly
// under the image, and without colours (or without an alpha channel) nothing
// but the image is drawn.
#include "stage/image_content.h"

#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "engine/impl/image_sprite.h"
#include "stage/image_to_sprite.h"
#include "stage/view_node.h"
#include "tests/engine/impl/offscreen_fixture.h"

namespace mosa {
namespace {

using orra::test::OffscreenTest;
using orra::test::pixelIs;

// White and blue cells, under an image of red at half opacity.
const CheckerColors kColors{orra::Color(1, 1, 1, 1), orra::Color(0, 0, 1, 1)};

class ImageContentTest : public OffscreenTest {
protected:
    // A 64 x 64 image of red at alpha 128 in a view node the size of the scene.
    ViewNode* halfRedNode() {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgba(128, 0, 0, 128));
        auto* node = keep(new ViewNode());
        node->size(kSize, kSize, 0);
        node->content()->sprite(imageToSprite(image));
        node->imageContent()->hasAlpha(true);
        return node;
    }
};

TEST_F(ImageContentTest, CellsKeepTheirScreenSizeAtEveryZoom) {
    // Red at half opacity over white is (255, 127, 127); over blue (128, 0, 127).
    struct Row {
        float zoom;
        const char* what;
    };
    for (const Row& row : std::vector<Row>{{1, "actual size"}, {2, "zoomed in"}, {0.5f, "out"}}) {
        SCOPED_TRACE(row.what);
        ViewNode* node = halfRedNode();
        node->imageContent()->checker(kColors);
        node->zoom(row.zoom);
        const float half = 32 * row.zoom;  // the image's half side on the screen
        render();
        // The first cell sits at the image's top-left corner; every 8 pixels
        // along either axis the colour changes.
        const float left = -half + 4, top = half - 4;
        for (int i = 0; i < 4; ++i) {
            const bool first = i % 2 == 0;
            SCOPED_TRACE(i);
            EXPECT_TRUE(pixelIs(at(left + 8 * i, top), first ? 127 : 127, first ? 127 : 0,
                                first ? 255 : 128, 255, 3));
            EXPECT_TRUE(pixelIs(at(left, top - 8 * i), first ? 127 : 127, first ? 127 : 0,
                                first ? 255 : 128, 255, 3));
        }
        // Nothing outside the image.
        if (half + 4 < kSize / 2) EXPECT_TRUE(pixelIs(at(half + 3, 0), 0, 0, 0, 0));
        scene->context()->makeCurrent();
        nodes.clear();
    }
}

TEST_F(ImageContentTest, FollowsTheImagesOpacityAndTurn) {
    ViewNode* node = halfRedNode();
    node->imageContent()->checker(kColors);
    // A quarter turn keeps a square where it was; faded to half, the whole
    // picture (checker and image) lets the cleared background through.
    node->content()->rotateZ(90);
    node->opacity(0.5f);
    render();
    // Alpha: the checker at half gives 0.5, the image's 0.25 over it 0.625
    // (159); without the checker it would be 64, unfaded 255.
    const orra::test::Pixel p = at(-28, 28);
    EXPECT_NEAR(p.a, 159, 6) << "the checker fades with its image";
    EXPECT_TRUE(pixelIs(at(40, 0), 0, 0, 0, 0)) << "no checker outside the image";
}

TEST_F(ImageContentTest, NoCheckerWithoutColoursOrWithoutAlpha) {
    struct Row {
        bool colours, alpha;
        const char* what;
    };
    for (const Row& row : std::vector<Row>{{false, true, "theme background chosen"},
                                           {true, false, "an opaque image"}}) {
        SCOPED_TRACE(row.what);
        ViewNode* node = halfRedNode();
        if (row.colours) node->imageContent()->checker(kColors);
        node->imageContent()->hasAlpha(row.alpha);
        render();
        // The image alone over the cleared (transparent black) scene.
        for (float x : {-28.f, -20.f})
            EXPECT_TRUE(pixelIs(at(x, 28), 0, 0, 128, 128, 3));
        scene->context()->makeCurrent();
        nodes.clear();
    }
}

TEST_F(ImageContentTest, NewColoursReachTheNextFrame) {
    ViewNode* node = halfRedNode();
    node->imageContent()->checker(kColors);
    render();
    EXPECT_TRUE(pixelIs(at(-28, 28), 127, 127, 255, 255, 3));
    node->imageContent()->checker(CheckerColors{orra::Color(0, 0, 0, 1), orra::Color(0, 0, 0, 1)});
    render();
    EXPECT_TRUE(pixelIs(at(-28, 28), 0, 0, 128, 255, 3));
    node->imageContent()->checker(std::nullopt);
    render();
    EXPECT_TRUE(pixelIs(at(-28, 28), 0, 0, 128, 128, 3));
}

TEST(ImageContentTile, AlternatesCellsOfEightPixels) {
    const int side = ImageContent::kCellPixels * ImageContent::kTileCells;
    std::vector<char> pixels(size_t(side) * side * 4);
    ImageContent::fillTile(pixels.data(), side, kColors);
    auto blue = [&](int x, int y) { return uint8_t(pixels[(size_t(y) * side + x) * 4]); };
    auto red = [&](int x, int y) { return uint8_t(pixels[(size_t(y) * side + x) * 4 + 2]); };
    EXPECT_EQ(red(0, 0), 255);
    EXPECT_EQ(red(7, 7), 255);
    EXPECT_EQ(red(8, 0), 0);
    EXPECT_EQ(red(0, 8), 0);
    EXPECT_EQ(red(8, 8), 255);
    EXPECT_EQ(blue(8, 0), 255);
    // The last cell of a row differs from the first, so tiles join seamlessly.
    EXPECT_NE(red(side - 1, 0), red(0, 0));
}

}  // namespace
}  // namespace mosa
