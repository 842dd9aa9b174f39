/*
 * Exercises the platform image layer: GifScanner, which reads a GIF's screen size, frame list and
 * delays without decoding pixels; ImageSource, which opens a file or byte buffer, reports its
 * format, frame count and per-frame properties, and decodes frames only when createImageAtIndex
 * asks; and DrawingContext, which draws an Image into a caller's BGRA buffer. Input bytes come
 * from the test_images helpers, which build GIF, PNG, JPEG, WebP and header-only files in memory.
 * decodeCount is read to prove what was decoded and when. ImageSource::maxBytes is process-wide
 * state, so the test that raises it puts the default back before it ends.
 */
#include "engine/platform/image_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/platform/drawing_context.h"
#include "engine/platform/gif_scanner.h"
#include "engine/platform/image.h"
#include "tests/engine/platform/test_images.h"

namespace orra {
namespace {

using test::gifSolid;
using test::writeFile;

// Each test gets its own temporary directory, which QTemporaryDir deletes with its contents when
// the fixture is destroyed.
class ImageSourceTest : public ::testing::Test {
protected:
    // Joins name onto the temporary directory and returns it as a std::string, the form the
    // ImageSource factories take.
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
};

TEST(GifScannerTest, FramesAndDelaysWithoutDecoding) {
    // Each pair is a palette index and a delay in hundredths of a second. A delay of -1 writes the
    // frame with no graphic control block, so frame 1 has no delay at all.
    const QByteArray gif = gifSolid(3, 2, {{0, 10}, {1, -1}, {2, 0}, {3, 1}, {4, 2}});
    GifScanner scanner;
    ASSERT_TRUE(
        scanner.scan(reinterpret_cast<const uint8_t*>(gif.constData()), size_t(gif.size())));
    EXPECT_EQ(scanner.screenWidth(), 3);
    EXPECT_EQ(scanner.screenHeight(), 2);
    const auto& f = scanner.frames();
    ASSERT_EQ(f.size(), 5u);
    // The expected values show 0 s and 0.01 s raised to 0.1 s by clampedDelay while 0.02 s is
    // kept. The unclamped delay is always the stored value divided by 100.
    struct Row {
        bool control;
        double unclamped, clamped;
    } rows[] = {
        {true, 0.1, 0.1}, {false, 0, 0}, {true, 0, 0.1}, {true, 0.01, 0.1}, {true, 0.02, 0.02}};
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].hasControl, rows[i].control) << "frame " << i;
        // A frame without a control block has no delay to compare.
        if (!f[i].hasControl) continue;
        EXPECT_DOUBLE_EQ(GifScanner::unclampedDelay(f[i]), rows[i].unclamped) << "frame " << i;
        EXPECT_DOUBLE_EQ(GifScanner::clampedDelay(f[i]), rows[i].clamped) << "frame " << i;
    }
}

TEST(GifScannerTest, CutShortOrForeignBytes) {
    const QByteArray gif = gifSolid(8, 8, {{0, 10}, {1, 10}, {2, 10}});
    GifScanner scanner;
    // Every prefix scans without reading past its end; the count only grows.
    size_t last = 0;
    // The bound is inclusive, so both the empty prefix and the whole file are scanned. One scanner
    // is reused throughout, so each scan must replace what the one before found.
    for (qsizetype n = 0; n <= gif.size(); ++n) {
        // The result is not checked because most prefixes end mid-block and may be reported as
        // failures; only the frame count matters here.
        scanner.scan(reinterpret_cast<const uint8_t*>(gif.constData()), size_t(n));
        EXPECT_GE(scanner.frames().size(), last);
        last = scanner.frames().size();
    }
    // Only the complete file yields all three frames.
    EXPECT_EQ(last, 3u);
    const char text[] = "this is not a GIF file at all";
    // sizeof includes the terminating NUL. A failed scan must also clear the frames left by the
    // last prefix.
    EXPECT_FALSE(scanner.scan(reinterpret_cast<const uint8_t*>(text), sizeof text));
    EXPECT_TRUE(scanner.frames().empty());
}

TEST_F(ImageSourceTest, StillPngIsOneImageOfItsSize) {
    QImage img(5, 3, QImage::Format_ARGB32);
    img.fill(QColor(255, 0, 0, 128));
    ASSERT_TRUE(img.save(QString::fromStdString(path("a.png"))));
    std::unique_ptr<ImageSource> src(ImageSource::createWithFile(path("a.png").c_str()));
    ASSERT_NE(src, nullptr);
    EXPECT_STREQ(src->format(), "png");
    EXPECT_EQ(src->count(), 1);
    ImageProperties p;
    ASSERT_TRUE(src->propertiesAtIndex(0, &p));
    EXPECT_EQ(p.pixelWidth, 5);
    EXPECT_EQ(p.pixelHeight, 3);
    EXPECT_FALSE(p.hasGIFDictionary);
    // Index 1 is past the single frame, so no properties are filled.
    EXPECT_FALSE(src->propertiesAtIndex(1, &p));
    EXPECT_EQ(src->decodeCount(), 0);  // opening decodes nothing
    std::unique_ptr<Image> image(src->createImageAtIndex(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 5);
    // An index past the end and a negative index both return null instead of decoding.
    EXPECT_EQ(src->createImageAtIndex(1), nullptr);
    EXPECT_EQ(src->createImageAtIndex(-1), nullptr);
}

// Frames come from one decoder that only moves forward. Asking for the next index costs one
// decode, while asking for an earlier one restarts from frame 0.
TEST_F(ImageSourceTest, GifFramesDecodeOnceInOrderAndRestartGoingBack) {
    const QByteArray gif = gifSolid(4, 4, {{0, 10}, {1, 10}, {2, 20}});
    std::unique_ptr<ImageSource> src(
        ImageSource::createWithData(gif.constData(), size_t(gif.size())));
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(src->count(), 3);
    ImageProperties p;
    ASSERT_TRUE(src->propertiesAtIndex(2, &p));
    EXPECT_TRUE(p.hasGIFDictionary);
    EXPECT_DOUBLE_EQ(p.gifUnclampedDelayTime, 0.2);
    EXPECT_EQ(src->decodeCount(), 0);

    const QRgb expected[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<Image> frame(src->createImageAtIndex(i));
        ASSERT_NE(frame, nullptr) << i;
        // Masking with 0xffffff drops the alpha byte so only the colour is compared.
        EXPECT_EQ(frame->qimage().pixel(1, 1) & 0xffffff, expected[i] & 0xffffff) << i;
    }
    // Walking 0, 1, 2 in order costs exactly one decode per frame.
    EXPECT_EQ(src->decodeCount(), 3);
    // Frame 1 again: the decoder starts over and passes frame 0 on the way.
    std::unique_ptr<Image> again(src->createImageAtIndex(1));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->qimage().pixel(0, 0) & 0xffffff, expected[1] & 0xffffff);
    // 3 earlier decodes plus frames 0 and 1 after the restart gives 5.
    EXPECT_EQ(src->decodeCount(), 5);
}

TEST_F(ImageSourceTest, GifFramesThatUpdatePartOfTheScreenComposite) {
    // 8 x 8: red everywhere, then a green 4 x 4 at the top left, then a blue
    // 4 x 4 at the bottom right. Each frame shows what the ones before drew.
    using test::GifFrame;
    // Each GifFrame is a delay, the palette indices of its pixels, then the x, y, width and height
    // of the rectangle it covers. The first frame has no rectangle and fills all 64 pixels.
    const std::vector<GifFrame> frames = {
        {10, std::vector<uint8_t>(64, 0)},
        {10, std::vector<uint8_t>(16, 1), 0, 0, 4, 4},
        {10, std::vector<uint8_t>(16, 2), 4, 4, 4, 4},
    };
    const QByteArray gif = test::gifBytes(8, 8, frames);
    std::unique_ptr<ImageSource> src(
        ImageSource::createWithData(gif.constData(), size_t(gif.size())));
    ASSERT_NE(src, nullptr);
    auto rgb = [](const Image& img, int x, int y) { return img.qimage().pixel(x, y) & 0xffffff; };
    // Straight to the last frame, then back to the middle one.
    std::unique_ptr<Image> last(src->createImageAtIndex(2));
    ASSERT_NE(last, nullptr);
    // Reaching frame 2 directly still composites frames 0 and 1 beneath it, so the green patch
    // from frame 1 shows.
    EXPECT_EQ(rgb(*last, 1, 1), 0x00ff00u);
    EXPECT_EQ(rgb(*last, 6, 6), 0x0000ffu);
    // (6, 1) lies outside both 4 x 4 patches and keeps the red of frame 0.
    EXPECT_EQ(rgb(*last, 6, 1), 0xff0000u);
    std::unique_ptr<Image> middle(src->createImageAtIndex(1));
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(rgb(*middle, 1, 1), 0x00ff00u);
    // Going back to frame 1 rebuilds it without frame 2's blue patch.
    EXPECT_EQ(rgb(*middle, 6, 6), 0xff0000u);
    // The frame handed out earlier is not changed by later decoding.
    EXPECT_EQ(rgb(*last, 6, 6), 0x0000ffu);
}

TEST_F(ImageSourceTest, ThousandsOfGifFramesOpenWithoutDecoding) {
    // 5000 frames, each palette index 1 with a delay of 3 hundredths, so every delay reads 0.03 s.
    std::vector<std::pair<uint8_t, int>> frames(5000, {1, 3});
    const QByteArray gif = gifSolid(2, 2, frames);
    ASSERT_TRUE(writeFile(path("many.gif"), gif));
    std::unique_ptr<ImageSource> src(ImageSource::createWithFile(path("many.gif").c_str()));
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->count(), 5000);
    ImageProperties p;
    // The last index is 4999. Its properties come from the scan, which decodeCount confirms by
    // staying at 0.
    ASSERT_TRUE(src->propertiesAtIndex(4999, &p));
    EXPECT_DOUBLE_EQ(p.gifUnclampedDelayTime, 0.03);
    EXPECT_EQ(src->decodeCount(), 0);
}

TEST_F(ImageSourceTest, GifWithoutFramesIsAnEmptySource) {
    // An empty frame list writes a GIF with a screen but no images. It opens as a source with a
    // count of 0.
    const QByteArray gif = gifSolid(4, 4, {});
    ASSERT_TRUE(writeFile(path("empty.gif"), gif));
    std::unique_ptr<ImageSource> src(ImageSource::createWithFile(path("empty.gif").c_str()));
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->count(), 0);
    EXPECT_EQ(src->createImageAtIndex(0), nullptr);
}

TEST_F(ImageSourceTest, BadInputOpensNoSource) {
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(Qt::green);
    const QByteArray jpeg = test::encode(img, "jpeg");
    ASSERT_TRUE(writeFile(path("zero.png"), QByteArray()));
    // pngHeaderOnly writes only a header that declares the given size. 100000 x 100000 is refused
    // on its declared size alone, before any pixels are read.
    ASSERT_TRUE(writeFile(path("huge.png"), test::pngHeaderOnly(100000, 100000)));
    // 40000 x 2 is only 80000 pixels, so it fails on the length of one side, not on memory.
    ASSERT_TRUE(writeFile(path("wide.png"), test::pngHeaderOnly(40000, 2)));
    ASSERT_TRUE(writeFile(path("text.jpg"), "just some words, not an image\n"));
    // The first 10 bytes of a real JPEG: enough to look like one, too little to open.
    ASSERT_TRUE(writeFile(path("head.jpg"), jpeg.left(10)));
    // A directory whose name looks like an image must be refused like a missing file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("x.png"));
    const char* names[] = {"zero.png", "huge.png", "wide.png",   "text.jpg",
                           "head.jpg", "x.png",    "missing.png"};
    for (const char* name : names)
        EXPECT_EQ(std::unique_ptr<ImageSource>(ImageSource::createWithFile(path(name).c_str())),
                  nullptr)
            << name;
    // The same header within the limits opens; only decoding finds no pixels.
    const QByteArray small = test::pngHeaderOnly(2000, 1000);
    std::unique_ptr<ImageSource> src(
        ImageSource::createWithData(small.constData(), size_t(small.size())));
    ASSERT_NE(src, nullptr);
    ImageProperties p;
    ASSERT_TRUE(src->propertiesAtIndex(0, &p));
    EXPECT_EQ(p.pixelWidth, 2000);
    EXPECT_EQ(std::unique_ptr<Image>(src->createImageAtIndex(0)), nullptr);

    // A null path, an empty path, null data with a nonzero size and 3 bytes that are no image all
    // return null without an error argument.
    EXPECT_EQ(ImageSource::createWithFile(nullptr), nullptr);
    EXPECT_EQ(ImageSource::createWithFile(""), nullptr);
    EXPECT_EQ(ImageSource::createWithData(nullptr, 10), nullptr);
    EXPECT_EQ(ImageSource::createWithData("abc", 3), nullptr);
}

TEST_F(ImageSourceTest, FailuresSayWhy) {
    ASSERT_TRUE(writeFile(path("text.jpg"), "just some words, not an image\n"));
    ASSERT_TRUE(writeFile(path("huge.png"), test::pngHeaderOnly(100000, 100000)));
    // 12000 x 12000 is within the side limit but takes 549 MiB decoded.
    ASSERT_TRUE(writeFile(path("big.png"), test::pngHeaderOnly(12000, 12000)));
    ASSERT_TRUE(
        writeFile(path("locked.png"), test::encode(QImage(4, 4, QImage::Format_RGB32), "png")));
    // Leaving only the owner's write bit makes opening the file for reading fail with a permission
    // error.
    ASSERT_TRUE(
        QFile::setPermissions(QString::fromStdString(path("locked.png")), QFileDevice::WriteOwner));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    const bool root = ::geteuid() == 0;  // root reads any file
    struct Row {
        const char* name;
        const char* reason;
    } rows[] = {
        {"missing.png", "No such file or directory"},
        {"folder.png", "Is a directory"},
        {"text.jpg", "not an image file"},
        {"huge.png", "image too large (100000x100000"},
        {"big.png", "needs 550 MiB, the limit is 256 MiB"},
        {"locked.png", "Permission denied"},
    };
    for (const Row& row : rows) {
        // Root is not stopped by the permission bits, so the locked file would open and the row
        // would fail.
        if (root && std::string(row.name) == "locked.png") continue;
        std::string error;
        EXPECT_EQ(std::unique_ptr<ImageSource>(
                      ImageSource::createWithFile(path(row.name).c_str(), &error)),
                  nullptr)
            << row.name;
        // Matching a substring lets the message carry more, such as the path or the rest of the
        // size, around the expected reason.
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
    }
    // The limit is a setting: raised, the same file opens.
    ImageSource::maxBytes(ImageSource::kMaxBytes);
    EXPECT_NE(std::unique_ptr<ImageSource>(ImageSource::createWithFile(path("big.png").c_str())),
              nullptr);
    ImageSource::maxBytes(ImageSource::kDefaultMaxBytes);

    // A header that opens but pixels that do not decode: the source says why.
    const QByteArray header = test::pngHeaderOnly(20, 10);
    std::unique_ptr<ImageSource> src(
        ImageSource::createWithData(header.constData(), size_t(header.size())));
    ASSERT_NE(src, nullptr);
    // Opening succeeds without recording anything; error is only filled once a decode fails.
    EXPECT_TRUE(src->error().empty());
    EXPECT_EQ(std::unique_ptr<Image>(src->createImageAtIndex(0)), nullptr);
    EXPECT_NE(src->error().find("damaged image data"), std::string::npos) << src->error();
}

// A 3 x 2 uncompressed true-colour TGA 2.0 file, bottom row first: red,
// green, blue over white, black, grey.
QByteArray tga3x2() {
    // 18-byte TGA header: byte 2 is the image type, bytes 12 and 14 are the low bytes of width and
    // height, and byte 16 is bits per pixel. The descriptor byte stays 0, which puts the origin at
    // the bottom left.
    QByteArray t(18, '\0');
    t[2] = 2;  // uncompressed true colour
    t[12] = 3;
    t[14] = 2;
    t[16] = 24;
    // Stored in blue, green, red order, bottom row first: white, black, grey, then the top row
    // red, green, blue.
    const uint8_t bgr[6][3] = {{255, 255, 255}, {0, 0, 0},   {128, 128, 128},
                               {0, 0, 255},     {0, 255, 0}, {255, 0, 0}};
    for (const auto& px : bgr) t.append(char(px[0])).append(char(px[1])).append(char(px[2]));
    // The TGA 2.0 footer: no extension or developer area, then the signature.
    t.append(QByteArray(8, '\0')).append("TRUEVISION-XFILE.", 17).append('\0');
    return t;
}

TEST_F(ImageSourceTest, TgaAndIcoOpenByTheirNames) {
    ASSERT_TRUE(writeFile(path("a.tga"), tga3x2()));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(0, 0, 255));
    // The ICO is encoded through Qt's own writer by test::encode.
    ASSERT_TRUE(writeFile(path("b.ico"), test::encode(icon, "ico")));
    // A PNG named .tga is read as the PNG its contents say it is.
    QImage png(7, 5, QImage::Format_RGB32);
    png.fill(Qt::green);
    ASSERT_TRUE(writeFile(path("c.tga"), test::encode(png, "png")));
    struct Row {
        const char* name;
        const char* format;
        int width, height;
        QRgb topLeft;
    } rows[] = {
        {"a.tga", "tga", 3, 2, qRgb(255, 0, 0)},
        {"b.ico", "ico", 16, 16, qRgb(0, 0, 255)},
        {"c.tga", "png", 7, 5, qRgb(0, 255, 0)},
    };
    for (const Row& row : rows) {
        std::string error;
        std::unique_ptr<ImageSource> src(
            ImageSource::createWithFile(path(row.name).c_str(), &error));
        ASSERT_NE(src, nullptr) << row.name << ": " << error;
        EXPECT_STREQ(src->format(), row.format) << row.name;
        std::unique_ptr<Image> image(src->createImageAtIndex(0));
        ASSERT_NE(image, nullptr) << row.name;
        EXPECT_EQ(image->width(), row.width) << row.name;
        EXPECT_EQ(image->height(), row.height) << row.name;
        // OR-ing in 0xff000000 forces full alpha, so the comparison is with the opaque qRgb values
        // whatever alpha the decoder returns.
        EXPECT_EQ(image->qimage().pixel(0, 0) | 0xff000000u, row.topLeft) << row.name;
    }
}

// tga3x2 in other legal forms: without the TGA 2.0 footer, run-length
// encoded, grey and colour-mapped (each with its footer).
QByteArray tgaVariant(const char* kind) {
    // The footer is the last 26 bytes, and the pixels are the 18 bytes (6 pixels x 3) after the
    // header.
    const QByteArray whole = tga3x2(), header = whole.left(18), footer = whole.right(26);
    const QByteArray pixels = whole.mid(18, 18);
    QByteArray t = header;
    const std::string k = kind;
    // Dropping the footer leaves a valid TGA 1.0 file.
    if (k == "no footer") return whole.left(whole.size() - 26);
    if (k == "rle") {
        // Type 10 is run-length true colour. Packet byte 0x85 has its high bit set for a run, and
        // its low bits 5 + 1 give six pixels of the one BGR triple that follows.
        t[2] = 10;
        t += char(0x85) + pixels.left(3);  // a run of six white pixels
    } else if (k == "grey") {
        // Type 3 is greyscale at 8 bits per pixel, one byte per pixel.
        t[2] = 3;
        t[16] = 8;
        t += QByteArray(6, char(0x80));
    } else if (k == "mapped") {
        // Colour map type 1 with image type 1. The six original BGR triples become the palette,
        // and indices 0 to 5 pick them in order, so the picture matches tga3x2.
        t[1] = 1;
        t[2] = 1;
        t[5] = 6;  // six entries of 24 bits
        t[7] = 24;
        t[16] = 8;
        t += pixels + QByteArray("\0\1\2\3\4\5", 6);
    }
    return t + footer;
}

TEST_F(ImageSourceTest, LegalTgaFilesAreReadOrCalledUnsupported) {
    // Qt reads some TGA kinds only; the others are not damaged files.
    for (const char* kind : {"no footer", "rle", "grey", "mapped"}) {
        SCOPED_TRACE(kind);
        const std::string file = path((std::string(kind) + ".tga").c_str());
        ASSERT_TRUE(writeFile(file, tgaVariant(kind)));
        std::string error;
        std::unique_ptr<ImageSource> src(ImageSource::createWithFile(file.c_str(), &error));
        // The open can fail too, in which case the reason is already in error from createWithFile.
        std::unique_ptr<Image> image(src ? src->createImageAtIndex(0) : nullptr);
        if (image) {
            EXPECT_EQ(image->width(), 3);
            continue;
        }
        // When the source opened but the decode failed, the reason lives on the source instead.
        if (src) error = src->error();
        EXPECT_NE(error.find("unsupported"), std::string::npos) << error;
        EXPECT_EQ(error.find("damaged"), std::string::npos) << error;
    }
}

TEST_F(ImageSourceTest, TruncatedJpegDecodesWhatIsThere) {
    // A JPEG cut after its header opens; the decoder fills the missing rows
    // (as browsers do) instead of failing, at the full size.
    QImage img(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) img.setPixel(x, y, qRgb(x, y, (x * y) & 0xff));
    const QByteArray jpeg = test::encode(img, "jpeg");
    // Half the bytes keeps the header and the top part of the scan data.
    const QByteArray cut = jpeg.left(jpeg.size() / 2);
    std::unique_ptr<ImageSource> src(
        ImageSource::createWithData(cut.constData(), size_t(cut.size())));
    ASSERT_NE(src, nullptr);
    // Whether a file is incomplete is only known after decoding, so partial starts false.
    EXPECT_FALSE(src->partial()) << "nothing is known before the decode";
    std::unique_ptr<Image> image(src->createImageAtIndex(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 256);
    EXPECT_EQ(image->height(), 256);
    // Said to be incomplete, with its top rows decoded as they were.
    EXPECT_TRUE(src->partial());
    const QRgb top = image->qimage().pixel(200, 10);
    // Pixel (200, 10) was encoded as red 200 and green 10. The tolerance of 12 allows for JPEG
    // loss.
    EXPECT_NEAR(qRed(top), 200, 12);
    EXPECT_NEAR(qGreen(top), 10, 12);
}

TEST_F(ImageSourceTest, PartialAndAlphaAreWhatTheFileHolds) {
    QImage opaque(64, 48, QImage::Format_RGB32);
    opaque.fill(qRgb(40, 120, 200));
    QImage clear(64, 48, QImage::Format_ARGB32);
    clear.fill(qRgba(40, 120, 200, 100));
    // Converting an opaque image to Indexed8 gives a palette with no transparent entry, so
    // hasAlpha must stay false.
    QImage paletted = opaque.convertToFormat(QImage::Format_Indexed8);
    // Detail enough that most of the file is image data, not header.
    QImage photo(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) photo.setPixel(x, y, qRgb(x, y, (x * y) & 0xff));
    const QByteArray jpeg = test::encode(photo, "jpeg");
    struct Row {
        const char* what;
        QByteArray bytes;
        bool partial, alpha;
    } rows[] = {
        {"whole JPEG", jpeg, false, false},
        {"JPEG cut short", jpeg.left(jpeg.size() * 2 / 3), true, false},
        {"opaque PNG", test::encode(opaque, "png"), false, false},
        {"paletted PNG without transparency", test::encode(paletted, "png"), false, false},
        {"PNG with alpha", test::encode(clear, "png"), false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<ImageSource> src(
            ImageSource::createWithData(row.bytes.constData(), size_t(row.bytes.size())));
        ASSERT_NE(src, nullptr);
        std::unique_ptr<Image> image(src->createImageAtIndex(0));
        ASSERT_NE(image, nullptr);
        // partial and hasAlpha are read after the decode, since partial is only known then.
        EXPECT_EQ(src->partial(), row.partial);
        EXPECT_EQ(src->hasAlpha(), row.alpha);
    }
}

TEST_F(ImageSourceTest, ExifOrientationGivesTheUprightImage) {
    // Stored 40 x 20, red left half and blue right half; orientation 6 means
    // "rotate 90 degrees clockwise to show": upright it is 20 x 40 with red on top.
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    // The left 20 columns are red and the rest stays blue.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) img.setPixel(x, y, qRgb(255, 0, 0));
    const QByteArray jpeg = test::jpegWithOrientation(img, 6);
    std::unique_ptr<ImageSource> src(
        ImageSource::createWithData(jpeg.constData(), size_t(jpeg.size())));
    ASSERT_NE(src, nullptr);
    ImageProperties p;
    ASSERT_TRUE(src->propertiesAtIndex(0, &p));
    // The properties already give the upright size, swapped from the stored 40 x 20, before
    // anything is decoded.
    EXPECT_EQ(p.pixelWidth, 20);
    EXPECT_EQ(p.pixelHeight, 40);
    std::unique_ptr<Image> image(src->createImageAtIndex(0));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width(), 20);
    ASSERT_EQ(image->height(), 40);
    const QColor top = image->qimage().pixelColor(10, 5),
                 bottom = image->qimage().pixelColor(10, 35);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 60);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_LT(bottom.red(), 60);
}

TEST_F(ImageSourceTest, JpegOrientationsMatchQtsUprightDecoding) {
    // An asymmetric picture: each of the eight orientations gives a different
    // image; ours must equal Qt's auto-transformed decode of the same bytes.
    QImage img(24, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            img.setPixel(x, y, qRgb(x * 10, y * 15, x < 6 && y < 4 ? 255 : 0));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QByteArray jpeg = test::jpegWithOrientation(img, orientation);
        // QBuffer takes a non-const pointer; here it is only read through the reader.
        QBuffer buffer(const_cast<QByteArray*>(&jpeg));
        QImageReader reader(&buffer);
        // With auto-transform on, Qt's reader applies the file's orientation itself, which gives
        // the expected upright image.
        reader.setAutoTransform(true);
        const QImage expected = reader.read().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(expected.isNull());
        std::unique_ptr<ImageSource> src(
            ImageSource::createWithData(jpeg.constData(), size_t(jpeg.size())));
        ASSERT_NE(src, nullptr);
        std::unique_ptr<Image> ours(src->createImageAtIndex(0));
        ASSERT_NE(ours, nullptr) << orientation;
        ASSERT_EQ(ours->qimage().size(), expected.size()) << orientation;
        int worst = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb a = ours->qimage().pixel(x, y), b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                EXPECT_EQ(qAlpha(a), 255);
            }
        // A difference of up to 2 per channel allows for rounding between the two decode paths.
        EXPECT_LE(worst, 2) << "orientation " << orientation;
    }
}

TEST_F(ImageSourceTest, GreyJpegDecodesToOpaqueGrey) {
    QImage grey(16, 8, QImage::Format_Grayscale8);
    grey.fill(90);
    // A Grayscale8 image encoded as JPEG gives a single-channel file.
    const QByteArray jpeg = test::encode(grey, "jpeg");
    std::unique_ptr<ImageSource> src(
        ImageSource::createWithData(jpeg.constData(), size_t(jpeg.size())));
    ASSERT_NE(src, nullptr);
    std::unique_ptr<Image> image(src->createImageAtIndex(0));
    ASSERT_NE(image, nullptr);
    const QRgb p = image->qimage().pixel(5, 5);
    // The grey level of 90 must survive within 2, with all three channels equal and the pixel
    // opaque.
    EXPECT_NEAR(qRed(p), 90, 2);
    EXPECT_EQ(qRed(p), qGreen(p));
    EXPECT_EQ(qGreen(p), qBlue(p));
    EXPECT_EQ(qAlpha(p), 255);
}

TEST_F(ImageSourceTest, AnimatedWebpTakesTheDecodersDelays) {
    // Each frame is a solid colour with a duration in milliseconds, read back as 0.1, 0.25 and
    // 0.04 seconds.
    const QByteArray webp = test::webpAnimation(
        8, 6, {{qRgb(255, 0, 0), 100}, {qRgb(0, 0, 255), 250}, {qRgb(0, 255, 0), 40}});
    std::unique_ptr<ImageSource> src(
        ImageSource::createWithData(webp.constData(), size_t(webp.size())));
    ASSERT_NE(src, nullptr);
    EXPECT_STREQ(src->format(), "webp");
    ASSERT_EQ(src->count(), 3);
    const double delays[] = {0.1, 0.25, 0.04};
    for (int i = 0; i < 3; ++i) {
        ImageProperties p;
        ASSERT_TRUE(src->propertiesAtIndex(i, &p));
        EXPECT_EQ(p.pixelWidth, 8);
        // A WebP's delays come through hasFrameDelay and frameDelay; the GIF fields stay unset.
        EXPECT_FALSE(p.hasGIFDictionary);
        EXPECT_TRUE(p.hasFrameDelay);
        EXPECT_DOUBLE_EQ(p.frameDelay, delays[i]) << "frame " << i;
    }
    std::unique_ptr<Image> second(src->createImageAtIndex(1));
    ASSERT_NE(second, nullptr);
    EXPECT_GT(qBlue(second->qimage().pixel(4, 3)), 200);
    EXPECT_LT(qRed(second->qimage().pixel(4, 3)), 50);
}

TEST(DrawingContextTest, WritesPremultipliedBgraAndFlips) {
    // 2 x 2 target; the source has a half-transparent red top row and an
    // opaque blue bottom row.
    unsigned char pixels[16];
    // Filling with 0x55 makes any byte the draw did not write easy to spot.
    std::memset(pixels, 0x55, sizeof pixels);
    std::unique_ptr<DrawingContext> ctx(DrawingContext::create(pixels, 2, 2));
    ASSERT_NE(ctx, nullptr);
    QImage src(2, 2, QImage::Format_ARGB32);
    src.setPixel(0, 0, qRgba(255, 0, 0, 128));
    src.setPixel(1, 0, qRgba(255, 0, 0, 128));
    src.setPixel(0, 1, qRgba(0, 0, 255, 255));
    src.setPixel(1, 1, qRgba(0, 0, 255, 255));
    std::unique_ptr<Image> image(Image::createWithQImage(src));
    // Copy replaces the target's pixels instead of blending over the 0x55 bytes.
    ctx->blendMode(DrawingContext::BlendMode::Copy);
    ctx->drawImage(image.get(), 0, 0, 2, 2);
    // Half-transparent red premultiplies to red 255 * 128 / 255 = 128 with alpha 128, stored blue,
    // green, red, alpha as 0, 0, 128, 128. Opaque blue is 255, 0, 0, 255.
    const unsigned char topRow[4] = {0, 0, 128, 128}, bottomRow[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(pixels, topRow, 4), 0);
    // Each row is 2 pixels of 4 bytes, so the second row starts at byte 8. Only the first pixel of
    // each row is compared.
    EXPECT_EQ(std::memcmp(pixels + 8, bottomRow, 4), 0);

    // Translating by the height and scaling y by -1 draws upside down.
    ctx->translate(0, 2);
    ctx->scale(1, -1);
    ctx->drawImage(image.get(), 0, 0, 2, 2);
    // After the flip the source's bottom row lands in the first memory row.
    EXPECT_EQ(std::memcmp(pixels, bottomRow, 4), 0);
    EXPECT_EQ(std::memcmp(pixels + 8, topRow, 4), 0);

    ctx->clear();
    // clear sets all 16 bytes to zero, alpha included.
    for (unsigned char b : pixels) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace orra

namespace orra {
namespace {

// The sample images ship with the application and open its first window: every
// frame of each must decode.
TEST(SampleImagesTest, EveryFrameOfEverySampleDecodes) {
    // The sample directory is found from the source-tree path given by the MURA_SOURCE_DIR macro.
    const QDir samples(QStringLiteral(MURA_SOURCE_DIR "/resources/samples"));
    // QDir::Files lists regular files only, so subdirectories are skipped.
    const QStringList names = samples.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const std::string path = samples.filePath(name).toStdString();
        std::unique_ptr<ImageSource> src(ImageSource::createWithFile(path.c_str()));
        ASSERT_NE(src, nullptr) << path;
        // Each sample must open with at least one frame before its frames are decoded one by one.
        ASSERT_GT(src->count(), 0) << path;
        for (int i = 0; i < src->count(); ++i)
            EXPECT_NE(std::unique_ptr<Image>(src->createImageAtIndex(i)), nullptr)
                << path << " frame " << i;
    }
}

}  // namespace
}  // namespace orra
