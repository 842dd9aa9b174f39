/*
 * Exercises the HEIF, AVIF and JPEG XL paths of ImageSource and FormatDecoder against files made
 * at test time by the formats' command-line encoders, or by libheif directly. Each test writes its
 * inputs into the fixture's temporary directory, opens them by path or from memory, and checks
 * properties, decoded size, where the red corner of the fixture picture lands, frame delays, size
 * and memory limits, downscaled decoding and cancellation. Properties are read before pixels so
 * the tests can check that opening alone decodes nothing. Size limits are checked both through
 * ImageSource's static maximum, which MaxBytes sets and restores, and through
 * FormatDecoder::create, which takes the limits as arguments.
 */
#include "engine/platform/format_decoder.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <string>

#include "engine/platform/image.h"
#include "engine/platform/image_source.h"
#include "tests/engine/platform/format_fixtures.h"
#include "tests/engine/platform/resident_memory.h"
#include "tests/engine/platform/test_images.h"

namespace orra {
namespace {

using test::cornerImage;
using test::readAll;
using test::redCorner;
using test::runTool;

// Each test gets its own QTemporaryDir, so every file name below only has to be unique within one
// test.
class FormatDecoderTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(name); }
    std::string spath(const char* name) const { return path(name).toStdString(); }

    // cornerImage() as PNG, then through the format's encoder.
    QString encoded(const char* format, const QStringList& extra = {}) {
        // The PNG is written once per directory and reused by every later call in the same test,
        // whichever format it is encoded to.
        const QString png = path("corner.png");
        if (!QFile::exists(png)) {
            EXPECT_TRUE(cornerImage().save(png));
        }
        const QString out = path((std::string("corner.") + format).c_str());
        bool ok = false;
        // heif-enc runs at quality 90 and avifenc at speed 8; anything else goes to cjxl with
        // default settings. The extra arguments always come before the input and output paths.
        if (std::string(format) == "heic") {
            ok = runTool("heif-enc", QStringList{"-q", "90"} + extra + QStringList{png, "-o", out});
        } else if (std::string(format) == "avif") {
            ok = runTool("avifenc", QStringList{"-s", "8"} + extra + QStringList{png, out});
        } else {
            ok = runTool("cjxl", extra + QStringList{png, out});
        }
        // EXPECT rather than ASSERT, because a fatal assertion cannot return a value; the path is
        // returned even on failure, so the caller's open or read checks fail next.
        EXPECT_TRUE(ok) << format << " encoder failed";
        return out;
    }

    // When keep is given, the source is released into *keep and the caller must delete it;
    // otherwise the source is destroyed on return and only the image stays alive.
    std::unique_ptr<Image> decodeFirst(const QString& file, ImageSource** keep = nullptr) {
        std::unique_ptr<ImageSource> src(ImageSource::createWithFile(file.toStdString().c_str()));
        if (!src) return nullptr;
        std::unique_ptr<Image> img(src->createImageAtIndex(0));
        if (keep) *keep = src.release();
        return img;
    }

    QTemporaryDir dir;
};

TEST_F(FormatDecoderTest, EachFormatOpensAsOneUprightImage) {
    // The extension and the name that format() reports differ for HEIC, which is expected to
    // report "heif".
    struct Row {
        const char* ext;
        const char* format;
    } rows[] = {{"heic", "heif"}, {"avif", "avif"}, {"jxl", "jxl"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ext);
        const QString file = encoded(row.ext);
        std::unique_ptr<ImageSource> src(ImageSource::createWithFile(file.toStdString().c_str()));
        ASSERT_NE(src, nullptr);
        EXPECT_STREQ(src->format(), row.format);
        EXPECT_EQ(src->count(), 1);
        ImageProperties p;
        ASSERT_TRUE(src->propertiesAtIndex(0, &p));
        EXPECT_EQ(p.pixelWidth, 40);
        EXPECT_EQ(p.pixelHeight, 20);
        EXPECT_FALSE(p.hasFrameDelay);
        // Reading the size with propertiesAtIndex must not have started a pixel decode.
        EXPECT_EQ(src->decodeCount(), 0);  // opening decodes nothing
        std::unique_ptr<Image> img(src->createImageAtIndex(0));
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->width(), 40);
        EXPECT_EQ(img->height(), 20);
        EXPECT_EQ(redCorner(img->qimage()), "tl");
        // The file holds a single image, so index 1 is past count() and gives no image.
        EXPECT_EQ(src->createImageAtIndex(1), nullptr);
        // The same bytes from memory.
        const QByteArray bytes = readAll(file);
        // Opening from a buffer must give the same orientation as opening by path.
        std::unique_ptr<ImageSource> mem(
            ImageSource::createWithData(bytes.constData(), size_t(bytes.size())));
        ASSERT_NE(mem, nullptr);
        std::unique_ptr<Image> again(mem->createImageAtIndex(0));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(redCorner(again->qimage()), "tl");
    }
}

TEST_F(FormatDecoderTest, OrientationIsApplied) {
    // Where the red top-left corner ends up, and the upright size.
    struct Row {
        const char* what;
        QString file;
        const char* corner;
        int w, h;
    };
    const QByteArray jpeg6 =
        test::jpegWithOrientation(cornerImage(), 6);  // a quarter turn clockwise
    ASSERT_TRUE(test::writeFile(spath("exif6.jpg"), jpeg6));
    ASSERT_TRUE(runTool("cjxl", {path("exif6.jpg"), path("exif6.jxl")}));
    ASSERT_TRUE(test::writeFile(spath("cw.heic"),
                                test::heifEncode(cornerImage(), heif_orientation_rotate_90_cw)));
    ASSERT_TRUE(test::writeFile(spath("flip.heic"),
                                test::heifEncode(cornerImage(), heif_orientation_flip_vertically)));
    const QString png = path("corner.png");
    ASSERT_TRUE(cornerImage().save(png));
    ASSERT_TRUE(runTool("avifenc", {"-s", "8", "--irot", "1", png, path("ccw.avif")}));
    ASSERT_TRUE(runTool("avifenc", {"-s", "8", "--imir", "1", png, path("mirror.avif")}));
    ASSERT_TRUE(
        runTool("avifenc", {"-s", "8", "--irot", "3", "--imir", "0", png, path("cwflip.avif")}));
    // cornerImage is 40 x 20 with red at the top left. A quarter turn either way swaps the sides
    // to 20 x 40: clockwise moves the red square to the top right, anticlockwise to the bottom
    // left. A vertical flip sends it to the bottom left, a horizontal mirror to the top right. For
    // cwflip, the clockwise turn puts red at the top right, and the top-bottom mirror then moves
    // it to the bottom right.
    const Row rows[] = {
        {"HEIF irot: 90 degrees clockwise", path("cw.heic"), "tr", 20, 40},
        {"HEIF imir: top and bottom exchanged", path("flip.heic"), "bl", 40, 20},
        {"AVIF irot 1: 90 degrees anti-clockwise", path("ccw.avif"), "bl", 20, 40},
        {"AVIF imir 1: left and right exchanged", path("mirror.avif"), "tr", 40, 20},
        {"AVIF irot 3 then imir 0", path("cwflip.avif"), "br", 20, 40},
        {"JPEG XL from a JPEG with EXIF orientation 6", path("exif6.jxl"), "tr", 20, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<ImageSource> src(
            ImageSource::createWithFile(row.file.toStdString().c_str()));
        ASSERT_NE(src, nullptr);
        ImageProperties p;
        ASSERT_TRUE(src->propertiesAtIndex(0, &p));
        // The sizes reported by the properties are already the upright ones, before any pixels are
        // decoded.
        EXPECT_EQ(p.pixelWidth, row.w);
        EXPECT_EQ(p.pixelHeight, row.h);
        std::unique_ptr<Image> img(src->createImageAtIndex(0));
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->width(), row.w);
        EXPECT_EQ(img->height(), row.h);
        EXPECT_EQ(redCorner(img->qimage()), row.corner);
    }
}

TEST_F(FormatDecoderTest, AnimationsPlayFrameByFrameWithTheirDelays) {
    // Three solid frames: red, green, blue.
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    QStringList frames;
    for (int i = 0; i < 3; ++i) {
        QImage f(16, 16, QImage::Format_RGB32);
        f.fill(colours[i]);
        frames << path(("f" + std::to_string(i) + ".png").c_str());
        ASSERT_TRUE(f.save(frames.back()));
    }
    // At 10 frames a second, each AVIF frame is expected to last 0.1 s.
    ASSERT_TRUE(runTool("avifenc", QStringList{"-s", "8", "--fps", "10"} + frames +
                                       QStringList{path("anim.avif")}));
    // The JPEG XL animation is converted from this GIF, whose per-frame values of 10, 20 and 30
    // are expected back as 0.1, 0.2 and 0.3 seconds.
    ASSERT_TRUE(
        test::writeFile(spath("anim.gif"), test::gifSolid(16, 16, {{0, 10}, {1, 20}, {2, 30}})));
    ASSERT_TRUE(runTool("cjxl", {path("anim.gif"), path("anim.jxl")}));
    struct Row {
        const char* file;
        double delays[3];
    } rows[] = {{"anim.avif", {0.1, 0.1, 0.1}}, {"anim.jxl", {0.1, 0.2, 0.3}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::unique_ptr<ImageSource> src(ImageSource::createWithFile(spath(row.file).c_str()));
        ASSERT_NE(src, nullptr);
        ASSERT_EQ(src->count(), 3);
        for (int i = 0; i < 3; ++i) {
            ImageProperties p;
            ASSERT_TRUE(src->propertiesAtIndex(i, &p));
            EXPECT_TRUE(p.hasFrameDelay);
            EXPECT_NEAR(p.frameDelay, row.delays[i], 1e-6) << "frame " << i;
        }
        // In order, then straight back to the first and forward to the last.
        for (int i : {0, 1, 2, 0, 2}) {
            // Going back from frame 2 to frame 0, then jumping to 2, checks that frames depend
            // only on their index and not on the order of requests.
            std::unique_ptr<Image> frame(src->createImageAtIndex(i));
            ASSERT_NE(frame, nullptr) << "frame " << i;
            const QRgb p = frame->qimage().pixel(8, 8), want = colours[i];
            // A tolerance of 24 per channel allows for lossy encoding of the solid colours.
            EXPECT_NEAR(qRed(p), qRed(want), 24) << "frame " << i;
            EXPECT_NEAR(qGreen(p), qGreen(want), 24) << "frame " << i;
            EXPECT_NEAR(qBlue(p), qBlue(want), 24) << "frame " << i;
        }
    }
}

TEST_F(FormatDecoderTest, TruncatedFilesGiveNoImage) {
    for (const char* ext : {"heic", "avif", "jxl"}) {
        const QByteArray whole = readAll(encoded(ext));
        // Above 64 bytes, the three cuts at 20, half and size minus 8 are distinct and all shorter
        // than the file. At 65 bytes, for example, they are 20, 32 and 57.
        ASSERT_GT(whole.size(), 64) << ext;
        // Cut inside the header, in the middle and just before the end.
        for (qsizetype keep : {qsizetype(20), whole.size() / 2, whole.size() - 8}) {
            SCOPED_TRACE(std::string(ext) + " cut to " + std::to_string(keep) + " bytes");
            // QByteArray::left copies the first keep bytes, so each cut is a separate buffer.
            const QByteArray cut = whole.left(keep);
            std::unique_ptr<ImageSource> src(
                ImageSource::createWithData(cut.constData(), size_t(cut.size())));
            if (!src) continue;  // refused on opening: the header is incomplete
            // Either outcome passes, a refused open or a source that yields no image; only a
            // decoded image fails.
            EXPECT_EQ(std::unique_ptr<Image>(src->createImageAtIndex(0)), nullptr);
        }
    }
}

// Rewrites the first 'ispe' (image spatial extents) property to claim w x h.
QByteArray withClaimedSize(QByteArray file, uint32_t w, uint32_t h) {
    // indexOf finds the first occurrence of the four bytes "ispe" anywhere in the file, which is
    // taken to be the box type.
    const qsizetype at = file.indexOf("ispe");
    // The width sits 8 bytes after the type and the height 12 bytes after it, each 4 bytes long,
    // so 16 bytes past the type must exist. An empty result is caught by the test's isEmpty
    // assertion.
    if (at < 0 || at + 16 > file.size()) return {};
    for (int i = 0; i < 4; ++i) {
        // The bytes are written big-endian, most significant first. For example, 100000 =
        // 0x000186A0 is written as 00 01 86 A0.
        file[at + 8 + i] = char(w >> (24 - 8 * i));
        file[at + 12 + i] = char(h >> (24 - 8 * i));
    }
    return file;
}

TEST_F(FormatDecoderTest, ImagesPastTheSizeCapsAreRefused) {
    const QByteArray heic = readAll(encoded("heic"));
    const QByteArray avif = readAll(encoded("avif"));
    // A 40000 x 1 line as JPEG XL, beyond the 32768-pixel side.
    QImage line(40000, 1, QImage::Format_RGB32);
    line.fill(Qt::gray);
    ASSERT_TRUE(line.save(path("line.png")));
    ASSERT_TRUE(runTool("cjxl", {path("line.png"), path("line.jxl")}));
    // Only the first ispe is rewritten, so the claimed size may disagree with the coded data;
    // refusal has to come from the claim itself.
    struct Row {
        const char* what;
        QByteArray bytes;
    } rows[] = {
        {"AVIF claiming 1 x 100000", withClaimedSize(avif, 1, 100000)},
        {"AVIF claiming 100000 x 100000", withClaimedSize(avif, 100000, 100000)},
        {"HEIF claiming 1 x 100000", withClaimedSize(heic, 1, 100000)},
        {"HEIF claiming 40000 x 40000", withClaimedSize(heic, 40000, 40000)},
        {"JPEG XL of 40000 x 1", readAll(path("line.jxl"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.bytes.isEmpty());
        std::unique_ptr<ImageSource> src(
            ImageSource::createWithData(row.bytes.constData(), size_t(row.bytes.size())));
        // A source that opens must still refuse to decode; the claimed size is printed to help
        // diagnose a failure.
        if (src) {
            ImageProperties p;
            src->propertiesAtIndex(0, &p);
            EXPECT_EQ(std::unique_ptr<Image>(src->createImageAtIndex(0)), nullptr)
                << p.pixelWidth << " x " << p.pixelHeight;
        }
    }
    // The error names the cause.
    std::string error;
    // FormatDecoder::create is called directly with ImageSource's limits so that its error text
    // can be read.
    const QByteArray big = withClaimedSize(avif, 1, 100000);
    EXPECT_EQ(FormatDecoder::create(big, ImageSource::kMaxSide, ImageSource::kMaxBytes, &error),
              nullptr);
    EXPECT_NE(error.find("AVIF"), std::string::npos) << error;
}

// Each row pairs a leading byte run with whether FormatDecoder::recognises should claim it; the
// false rows include another container with the same box layout, a PNG signature and a header cut
// short.
TEST(FormatSniffTest, SignaturesPickTheDecoder) {
    struct Row {
        QByteArray bytes;
        bool ours;
    } rows[] = {
        {QByteArray("\0\0\0\x18"
                    "ftypheic\0\0\0\0mif1heic",
                    24),
         true},
        {QByteArray("\0\0\0\x18"
                    "ftypmif1\0\0\0\0mif1avif",
                    24),
         true},
        {QByteArray("\xff\x0a\x00\x00", 4), true},
        {QByteArray("\0\0\0\x0c"
                    "JXL \x0d\x0a\x87\x0a",
                    12),
         true},
        {QByteArray("\0\0\0\x18"
                    "ftypisom\0\0\0\0isommp41",
                    24),
         false},  // an MP4 video
        {QByteArray("\x89PNG\r\n\x1a\n", 8), false},
        {QByteArray("\0\0\0\x18"
                    "ftyp",
                    8),
         false},
    };
    // On failure, the bytes are printed in hex to show which row disagreed.
    for (const Row& row : rows)
        EXPECT_EQ(
            FormatDecoder::recognises(reinterpret_cast<const unsigned char*>(row.bytes.constData()),
                                      size_t(row.bytes.size())),
            row.ours)
            << row.bytes.toHex().toStdString();
}

// A w x h picture with a red quarter at the top left over blue, saved as PNG
// (16 bits a sample when deep) and encoded as ext.
QString encodedPicture(const QTemporaryDir& dir, const char* ext, int w, int h, bool deep) {
    // The deep variant is 16 bits per channel, so the PNG and then the encoded file carry more
    // than 8 bits per sample.
    QImage img(w, h, deep ? QImage::Format_RGBX64 : QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255));
    {
        QPainter p(&img);
        p.fillRect(0, 0, w / 2, h / 2, QColor(255, 0, 0));
    }
    // The name encodes the size and a "d" for deep, so 8-bit and deep pictures of the same size
    // can sit in one directory.
    const QString name = QString("pic%1x%2%3").arg(w).arg(h).arg(deep ? "d" : "");
    const QString png = dir.filePath(name + ".png"), out = dir.filePath(name + "." + ext);
    // Returns an empty string when either the PNG save or the encoder fails; every caller asserts
    // that the result is not empty.
    if (!img.save(png)) return {};
    bool ok = false;
    if (std::string(ext) == "heic")
        ok = runTool("heif-enc", QStringList{"-q", "80"} +
                                     (deep ? QStringList{"-b", "10"} : QStringList{}) +
                                     QStringList{png, "-o", out});
    else if (std::string(ext) == "avif")
        ok = runTool("avifenc", QStringList{"-s", "10", "-d", deep ? "10" : "8", png, out});
    else
        ok = runTool("cjxl", {png, out});
    // For deep input, heif-enc and avifenc are asked for 10 bits, while cjxl gets the 16-bit PNG
    // with no depth option.
    return ok ? out : QString();
}

// The largest decoded image ImageSource takes, set for one test.
struct MaxBytes {
    // Saves the current process-wide limit before replacing it, so the destructor can put it back
    // and later tests see the original.
    explicit MaxBytes(long long bytes) : saved(ImageSource::maxBytes()) {
        ImageSource::maxBytes(bytes);
    }
    ~MaxBytes() { ImageSource::maxBytes(saved); }
    long long saved;
};

TEST_F(FormatDecoderTest, OnlyTheHeaderIsReadOfAFileWithAHugeTail) {
    // Each format's file followed by 1.5 GiB (a hole: no disk used); what the
    // decoder reads is the header and the image's data, never the tail.
    for (const char* ext : {"heic", "avif", "jxl"}) {
        SCOPED_TRACE(ext);
        const QString file = encodedPicture(dir, ext, 64, 32, false);
        ASSERT_FALSE(file.isEmpty());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // 1536 << 20 bytes is 1.5 GiB appended after the encoded data.
        ASSERT_TRUE(f.resize(f.size() + (1536LL << 20)));
        f.close();
        // The tail is not part of the image: decoded or refused, within bounds.
        const test::ChildPeak run = test::peakInChild([&] {
            std::string error;
            std::unique_ptr<ImageSource> src(
                ImageSource::createWithFile(file.toStdString().c_str(), &error));
            if (src) {
                std::unique_ptr<Image> img(src->createImageAtIndex(0));
                if (img) {
                    EXPECT_EQ(img->width(), 64);
                    EXPECT_EQ(redCorner(img->qimage()), "tl");
                } else {
                    EXPECT_FALSE(src->error().empty());
                }
            } else {
                EXPECT_FALSE(error.empty());
            }
        });
        EXPECT_TRUE(run.passed);
        const long long peak = run.peakBytes;
        ASSERT_GT(peak, 0);
        // The 512 MiB ceiling is a third of the 1.5 GiB tail, so reading the whole file would
        // exceed it.
        EXPECT_LT(peak, 512LL << 20) << "resident at most " << (peak >> 20) << " MiB";
    }
}

TEST_F(FormatDecoderTest, DeepImagesCountTheEightBytesAPixelTheirDecoderAllocates) {
    // 600 x 400 takes 0.9 MiB at 4 bytes a pixel, 1.8 MiB at 8: with a 1 MiB
    // limit the 8-bit files open and the deeper ones are refused with the reason.
    MaxBytes limit(1LL << 20);
    for (const char* ext : {"heic", "avif", "jxl"}) {
        for (bool deep : {false, true}) {
            SCOPED_TRACE(std::string(ext) + (deep ? " deep" : " 8-bit"));
            const QString file = encodedPicture(dir, ext, 600, 400, deep);
            ASSERT_FALSE(file.isEmpty());
            std::string error;
            std::unique_ptr<ImageSource> src(
                ImageSource::createWithFile(file.toStdString().c_str(), &error));
            if (deep) {
                // The deep files are refused when opened, before any decode, so the error comes
                // from createWithFile.
                EXPECT_EQ(src, nullptr);
                EXPECT_NE(error.find("too large"), std::string::npos) << error;
                // The message is expected to give the pixel size and the memory needed, shown as 2
                // MiB for 1920000 bytes.
                EXPECT_NE(error.find("600x400 needs 2 MiB"), std::string::npos) << error;
            } else {
                ASSERT_NE(src, nullptr) << error;
                EXPECT_NE(std::unique_ptr<Image>(src->createImageAtIndex(0)), nullptr);
            }
        }
    }
}

TEST_F(FormatDecoderTest, StillImagesDecodeToFitTheSizeShown) {
    for (const char* ext : {"heic", "avif", "jxl"}) {
        SCOPED_TRACE(ext);
        const QString file = encodedPicture(dir, ext, 800, 400, false);
        ASSERT_FALSE(file.isEmpty());
        std::unique_ptr<ImageSource> src(ImageSource::createWithFile(file.toStdString().c_str()));
        ASSERT_NE(src, nullptr);
        // decodeToFit has to be called before createImageAtIndex for the decode to be reduced.
        src->decodeToFit(100, 100);
        std::unique_ptr<Image> img(src->createImageAtIndex(0));
        ASSERT_NE(img, nullptr);
        // Just covering the box's fit (100 x 50), not the 800 x 400 stored.
        EXPECT_EQ(img->width(), 100);
        EXPECT_EQ(img->height(), 50);
        EXPECT_EQ(redCorner(img->qimage()), "tl");
        // The image keeps its size; only its pixels are fewer.
        ImageProperties p;
        ASSERT_TRUE(src->propertiesAtIndex(0, &p));
        // Only the decoded pixels shrink; the properties still report the stored width.
        EXPECT_EQ(p.pixelWidth, 800);
    }
}

TEST_F(FormatDecoderTest, ACancelledDecodeStopsInsideTheLibrary) {
    const QString file = encodedPicture(dir, "jxl", 600, 400, false);
    ASSERT_FALSE(file.isEmpty());
    const QByteArray bytes = readAll(file);
    std::string error;
    std::unique_ptr<FormatDecoder> decoder =
        FormatDecoder::create(bytes, ImageSource::kMaxSide, ImageSource::kMaxBytes, &error);
    ASSERT_NE(decoder, nullptr) << error;
    // The flag is already set before the first decode, so the library has to stop without
    // producing an image.
    std::atomic<bool> cancelled{true};
    // The decoder holds a pointer to this atomic and reads it during decode, so the flag must
    // outlive those decode calls.
    decoder->cancelFlag(&cancelled);
    QImage img;
    // A cancelled decode returns false and puts the reason in the error string.
    EXPECT_FALSE(decoder->decode(0, &img, nullptr, &error));
    EXPECT_NE(error.find("stopped"), std::string::npos) << error;
    // Let go again, the same decoder starts over and decodes.
    cancelled = false;
    ASSERT_TRUE(decoder->decode(0, &img, nullptr, &error)) << error;
    EXPECT_EQ(img.width(), 600);
}

}  // namespace
}  // namespace orra
