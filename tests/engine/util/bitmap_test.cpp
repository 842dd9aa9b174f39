/*
 * Checks Bitmap: creating it and owning its pixel buffer, drawing an Image into it at a chosen
 * size, decoding files and multi-image sources, taking snapshots into Image objects, using its
 * drawing context and saving PNG files. Pixels are read back through bgra as four bytes each, in
 * blue, green, red, alpha order, with premultiplied colour. Failures are checked as null or false
 * results together with the message printed to standard output.
 */
#include "engine/util/bitmap.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/platform/drawing_context.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"
#include "tests/engine/platform/test_images.h"

namespace orra {
namespace {

const unsigned char* bgra(const Bitmap& b, int x, int y) {
    // Assumes rows are packed with no padding at width * 4 bytes each, so pixel (x, y) starts at
    // byte (y * width + x) * 4. In a 10-wide bitmap, (1, 2) starts at byte 84.
    return reinterpret_cast<const unsigned char*>(b.pixels()) + (y * b.width() + x) * 4;
}

TEST(BitmapTest, CreateSizesAndOwnership) {
    std::unique_ptr<Bitmap> b(Bitmap::create(3, 2));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width(), 3);
    EXPECT_EQ(b->height(), 2);
    std::memset(b->pixels(), 7, 24);  // all 24 bytes are ours to write

    char* mine = static_cast<char*>(std::malloc(16));
    // createWithPixels takes over a malloc'd buffer of 2 * 2 * 4 = 16 bytes and uses that very
    // buffer as its pixels.
    std::unique_ptr<Bitmap> adopted(Bitmap::createWithPixels(mine, 2, 2));
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(adopted->pixels(), mine);  // freed by the bitmap (the leak checker sees it)

    // A zero or negative side gives no bitmap.
    const int bad[][2] = {{0, 2}, {2, 0}, {-1, 5}};
    for (auto [w, h] : bad) EXPECT_EQ(Bitmap::create(w, h), nullptr) << w << "x" << h;
    EXPECT_EQ(Bitmap::createWithPixels(nullptr, 2, 2), nullptr);
}

TEST(BitmapTest, ScaledDrawIsPremultipliedAndCopiesTransparency) {
    // 100 x 50: the left half opaque green, the right half fully transparent
    // (with colour bytes that copy mode must not leave behind).
    QImage img(100, 50, QImage::Format_ARGB32);
    // Transparent white: the colour bytes are 255 while alpha is 0.
    img.fill(qRgba(255, 255, 255, 0));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) img.setPixel(x, y, qRgba(0, 255, 0, 255));
    std::unique_ptr<Image> image(Image::createWithQImage(img));
    // Scaling 100 x 50 down to 10 x 5 puts the green left half in columns 0 to 4 and the clear
    // right half in columns 5 to 9. Points (1, 2) and (8, 2) therefore lie well inside each half,
    // away from any blending at the seam.
    std::unique_ptr<Bitmap> b(Bitmap::createFromCGImage(image.get(), 10, 5));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width(), 10);
    EXPECT_EQ(b->height(), 5);
    // In BGRA order green is 0, 255, 0, 255. The transparent half must read all zero, not white
    // with zero alpha.
    const unsigned char green[4] = {0, 255, 0, 255}, clear[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bgra(*b, 1, 2), green, 4), 0);
    EXPECT_EQ(std::memcmp(bgra(*b, 8, 2), clear, 4), 0);

    // Without a size the bitmap keeps the image's width of 100.
    std::unique_ptr<Bitmap> same(Bitmap::createFromCGImage(image.get()));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->width(), 100);
    EXPECT_EQ(Bitmap::createFromCGImage(nullptr), nullptr);
}

TEST(BitmapTest, DecodedFileIsPremultipliedTopRowFirst) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("t.png").toStdString();
    QImage img(4, 2, QImage::Format_ARGB32);
    img.fill(qRgba(0, 0, 255, 255));  // bottom row opaque blue
    for (int x = 0; x < 4; ++x) img.setPixel(x, 0, qRgba(255, 0, 0, 128));  // top row half red
    ASSERT_TRUE(img.save(QString::fromStdString(path)));

    std::unique_ptr<Bitmap> b(Bitmap::createFromFile(path.c_str()));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->width(), 4);
    ASSERT_EQ(b->height(), 2);
    // Half red with alpha 128 premultiplies to red 255 * 128 / 255 = 128, giving BGRA 0, 0, 128,
    // 128. Row 0 of the bitmap must be the image's top row.
    const unsigned char halfRed[4] = {0, 0, 128, 128}, blue[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(bgra(*b, 2, 0), halfRed, 4), 0);
    EXPECT_EQ(std::memcmp(bgra(*b, 2, 1), blue, 4), 0);

    // A missing file is no bitmap and no message.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Bitmap::createFromFile(dir.filePath("none.png").toUtf8().constData()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(BitmapTest, IndexPastTheLastImageLogsIt) {
    const QByteArray gif = test::gifSolid(2, 2, {{0, 10}, {1, 10}});
    std::unique_ptr<ImageSource> src(
        ImageSource::createWithData(gif.constData(), size_t(gif.size())));
    ASSERT_NE(src, nullptr);
    // Index 1 is the last image the source holds; index 2 lies past it.
    std::unique_ptr<Bitmap> second(Bitmap::createFromCGImageSourceAtIndex(src.get(), 1));
    ASSERT_NE(second, nullptr);
    const unsigned char green[4] = {0, 255, 0, 255};
    EXPECT_EQ(std::memcmp(bgra(*second, 1, 1), green, 4), 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(Bitmap::createFromCGImageSourceAtIndex(src.get(), 2), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    // The log line carries the source file name and a number in parentheses, then the index that
    // failed.
    EXPECT_NE(out.find("bitmap.cpp("), std::string::npos) << out;
    EXPECT_NE(out.find("): cannot decode image 2"), std::string::npos) << out;
}

TEST(BitmapTest, ImagesAreIndependentSnapshots) {
    std::unique_ptr<Bitmap> b(Bitmap::create(2, 2));
    ASSERT_NE(b, nullptr);
    std::memset(b->pixels(), 0, 16);
    // Each call to CGImage copies the pixels as they are at that moment into a new Image, so the
    // first snapshot still reads 0 after the buffer is overwritten with 0xff.
    Image* first = b->CGImage();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->qimage().pixel(0, 0), 0u);
    std::memset(b->pixels(), 0xff, 16);  // after the snapshot
    Image* second = b->CGImage();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->qimage().pixel(0, 0), 0xffffffffu);
    // Drawing through the context lands in the pixels.
    DrawingContext* ctx = b->CGContext();
    ASSERT_NE(ctx, nullptr);
    // The drawing context is created once and returned again on later calls. It draws straight
    // into the bitmap's pixels, so clear turns the 0xff alpha at (1, 1) into 0.
    EXPECT_EQ(ctx, b->CGContext());
    ctx->clear();
    EXPECT_EQ(bgra(*b, 1, 1)[3], 0);
}

TEST(BitmapTest, SavePngRoundTripsAndReportsFailure) {
    QTemporaryDir dir;
    std::unique_ptr<Bitmap> b(Bitmap::create(3, 1));
    // Three premultiplied BGRA pixels: opaque blue, green at 64 under alpha 128, and fully
    // transparent. Reading the PNG back must give the same 12 bytes.
    const unsigned char row[12] = {255, 0, 0, 255, 0, 64, 0, 128, 0, 0, 0, 0};
    std::memcpy(b->pixels(), row, 12);
    const std::string path = dir.filePath("out.png").toStdString();
    ASSERT_TRUE(b->savePNGFile(path.c_str()));
    std::unique_ptr<Bitmap> back(Bitmap::createFromFile(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back->pixels(), row, 12), 0);

    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"", "): no file name to save the image to"},
        {"/nonexistent-folder/out.png",
         "): failed to create img dst for /nonexistent-folder/out.png"},
    };
    // An empty path and a path inside a folder that does not exist both return false and print a
    // message naming the cause.
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(b->savePNGFile(c.path)) << c.path;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace orra
