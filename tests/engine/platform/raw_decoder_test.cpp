// Camera RAW files through the image source: DNGs written by the test with
// libtiff (tests/support/dng_fixture.h), decoded and read back pixel by pixel.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <memory>
#include <random>
#include <string>

#include "engine/platform/format_decoder.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"
#include "tests/engine/platform/format_fixtures.h"
#include "tests/support/dng_fixture.h"

namespace {

using orra::ImageSource;

class RawDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }

    std::string writeDng(const char* name, const dng_fixture::Options& options = {}) {
        const std::string p = path(name);
        EXPECT_TRUE(dng_fixture::write(p, options));
        return p;
    }

    // Opens path and decodes its image, fitted to box when it is not empty.
    static QImage decode(const std::string& p, QSize box, std::unique_ptr<ImageSource>* keep = nullptr,
                         std::string* error = nullptr) {
        std::unique_ptr<ImageSource> source(ImageSource::createWithFile(p.c_str(), error));
        if (!source) return QImage();
        if (!box.isEmpty()) source->decodeToFit(box.width(), box.height());
        std::unique_ptr<orra::Image> image(source->createImageAtIndex(0));
        if (error && !image) *error = source->error();
        QImage result = image ? image->qimage().convertToFormat(QImage::Format_RGB32) : QImage();
        if (keep) *keep = std::move(source);
        return result;
    }

    QTemporaryDir dir;
};

// Whether the picture has the fixture's sensor stripes: columns four pixels
// wide alternating bright and dark, along a row away from the bright square.
bool hasStripes(const QImage& img, int y) {
    int changes = 0;
    bool bright = qGray(img.pixel(2, y)) > 128;
    for (int x = 2; x < img.width() - 2; ++x) {
        const int g = qGray(img.pixel(x, y));
        if (bright && g < 70) {
            bright = false;
            ++changes;
        } else if (!bright && g > 180) {
            bright = true;
            ++changes;
        }
    }
    return changes >= img.width() / 8 - 4;
}

// The corner of img whose 10 x 10 block is bright throughout (the sensor's
// bright square): "tl", "tr", "bl" or "br"; "" when not exactly one is.
std::string brightCorner(const QImage& img) {
    const int w = img.width(), h = img.height(), n = 10;
    const struct {
        const char* name;
        int x, y;
    } corners[] = {{"tl", 2, 2}, {"tr", w - 2 - n, 2}, {"bl", 2, h - 2 - n}, {"br", w - 2 - n, h - 2 - n}};
    std::string found;
    for (const auto& c : corners) {
        int darkest = 255;
        for (int y = c.y; y < c.y + n; ++y)
            for (int x = c.x; x < c.x + n; ++x) darkest = std::min(darkest, qGray(img.pixel(x, y)));
        if (darkest > 150) {
            if (!found.empty()) return "";
            found = c.name;
        }
    }
    return found;
}

// Whether libraw is mapped into this process.
bool librawLoaded() {
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libraw_r.so");
}

// Declared first, so that it runs before the others load libraw.
TEST_F(RawDecoderTest, LibrawIsLoadedByTheFirstRawFileOnly) {
    if (librawLoaded()) GTEST_SKIP() << "an earlier test has loaded libraw already";
    ASSERT_TRUE(QImage(40, 30, QImage::Format_RGB32).save(dir.path() + "/a.tif", "TIFF"));
    EXPECT_FALSE(decode(path("a.tif"), QSize(100, 100)).isNull());
    EXPECT_FALSE(librawLoaded()) << "a TIFF file, though RAW files are TIFF files too";
    EXPECT_FALSE(decode(writeDng("b.dng"), QSize(100, 100)).isNull());
    EXPECT_TRUE(librawLoaded());
}

TEST_F(RawDecoderTest, AFittedDecodeShowsThePreviewAndAFullOneDevelopsTheSensorData) {
    const std::string dng = writeDng("photo.dng");
    std::unique_ptr<ImageSource> source;
    const QImage preview = decode(dng, QSize(800, 600), &source);
    ASSERT_FALSE(preview.isNull());
    EXPECT_STREQ(source->format(), "raw");
    // The image measures what the sensor developed does; the preview is a reduced copy.
    orra::ImageProperties properties;
    ASSERT_TRUE(source->propertiesAtIndex(0, &properties));
    EXPECT_EQ(properties.pixelWidth, 256);
    EXPECT_EQ(properties.pixelHeight, 128);
    EXPECT_EQ(preview.size(), QSize(64, 32));
    EXPECT_EQ(orra::test::redCorner(preview), "tl");
    EXPECT_FALSE(hasStripes(preview, 24));

    const QImage full = decode(dng, QSize());
    ASSERT_EQ(full.size(), QSize(256, 128));
    EXPECT_TRUE(hasStripes(full, 100)) << "the sensor's detail, which the preview lacks";
    EXPECT_EQ(brightCorner(full), "tl");
    // Grey sensor values develop grey: the camera's matrix and white balance are applied.
    const QRgb bright = full.pixel(20, 20);
    EXPECT_NEAR(qRed(bright), qBlue(bright), 20);
    EXPECT_NEAR(qGreen(bright), qBlue(bright), 20);
}

TEST_F(RawDecoderTest, PreviewAndDevelopedImageAreTurnedUprightAlike) {
    const struct {
        int orientation;
        QSize upright;
        const char* corner;
    } cases[] = {
        {1, {256, 128}, "tl"},
        {3, {256, 128}, "br"},  // a half turn
        {6, {128, 256}, "tr"},  // a quarter turn clockwise
        {8, {128, 256}, "bl"},  // counter-clockwise
    };
    for (const auto& c : cases) {
        dng_fixture::Options options;
        options.orientation = c.orientation;
        const std::string dng = writeDng("turned.dng", options);
        const QImage preview = decode(dng, QSize(800, 800));
        const QImage full = decode(dng, QSize());
        EXPECT_EQ(full.size(), c.upright) << c.orientation;
        EXPECT_EQ(preview.size(), c.upright / 4) << c.orientation;
        EXPECT_EQ(orra::test::redCorner(preview), c.corner) << c.orientation;
        EXPECT_EQ(brightCorner(full), c.corner) << c.orientation;
    }
}

TEST_F(RawDecoderTest, WithoutAUsablePreviewTheSensorDataIsDevelopedSmaller) {
    // An uncompressed RGB preview serves as well as a JPEG.
    dng_fixture::Options bitmap;
    bitmap.jpegPreview = false;
    const QImage fromBitmap = decode(writeDng("bitmap.dng", bitmap), QSize(800, 600));
    EXPECT_EQ(fromBitmap.size(), QSize(64, 32));
    EXPECT_EQ(orra::test::redCorner(fromBitmap), "tl");

    // A preview of other proportions would jump when replaced; none at all is
    // developed at half size when that still covers the box.
    dng_fixture::Options letterboxed;
    letterboxed.previewHeight = 48;
    dng_fixture::Options none;
    none.previewWidth = 0;
    for (const auto& options : {letterboxed, none}) {
        const std::string dng = writeDng("plain.dng", options);
        const QImage half = decode(dng, QSize(100, 50));
        EXPECT_EQ(half.size(), QSize(128, 64)) << options.previewHeight;
        EXPECT_EQ(brightCorner(half), "tl");
        // A box larger than half develops the whole.
        EXPECT_EQ(decode(dng, QSize(200, 100)).size(), QSize(256, 128));
    }
}

TEST_F(RawDecoderTest, RawFormatsAreRecognisedByTheirBytesOrTheirName) {
    auto bytes = [](std::string s) { return s; };
    const std::string tiffLe = bytes(std::string("II*\0\x08\0\0\0", 8)) + std::string(16, '\0');
    const struct {
        std::string head;
        const char* extension;
        bool raw;
    } cases[] = {
        {std::string("II*\0\x10\0\0\0CR\x02\0", 12) + std::string(8, '\0'), "", true},  // CR2
        {std::string("\0\0\0\x18" "ftypcrx \0\0\0\x01", 16), "", true},              // CR3
        {"FUJIFILMCCD-RAW 0201FF383501", "", true},                                   // RAF
        {std::string("IIRO\x08\0\0\0", 8) + std::string(16, '\0'), "", true},          // ORF
        {std::string("IIU\0\x08\0\0\0", 8) + std::string(16, '\0'), "", true},         // RW2
        {tiffLe, "nef", true},
        {tiffLe, "arw", true},
        {tiffLe, "pef", true},
        {tiffLe, "tif", false},  // a plain TIFF is Qt's
        {tiffLe, "", false},
        {"\xff\xd8\xff\xe0 a JPEG", "nef", false},  // a JPEG misnamed stays a JPEG
    };
    for (const auto& c : cases)
        EXPECT_EQ(orra::FormatDecoder::recognises(
                      reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size(), c.extension),
                  c.raw)
            << c.head.substr(0, 8) << " ." << c.extension;
    // A DNG names itself by its version tag, whatever its name.
    const QByteArray dng = orra::test::readAll(QString::fromStdString(writeDng("photo.tif")));
    EXPECT_TRUE(orra::FormatDecoder::recognises(
        reinterpret_cast<const unsigned char*>(dng.constData()), size_t(dng.size())));
}

TEST_F(RawDecoderTest, DamagedAndHostileFilesFailWithAOneLineReason) {
    const QByteArray whole = orra::test::readAll(QString::fromStdString(writeDng("whole.dng")));
    std::mt19937 random(28);
    QByteArray garbage(20000, '\0');
    for (char& c : garbage) c = char(random());
    QByteArray garbageTiff = garbage;
    garbageTiff.replace(0, 8, QByteArray("II*\0\x08\0\0\0", 8));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases = {{"garbage.nef", garbage}, {"garbage-tiff.nef", garbageTiff}};
    for (int percent : {5, 30, 60, 90, 99})
        cases.push_back({"cut.dng", whole.left(whole.size() * percent / 100)});
    for (const Case& c : cases) {
        QFile f(dir.path() + "/" + c.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        for (QSize box : {QSize(800, 600), QSize()}) {
            std::string error;
            const QImage img = decode(path(c.name), box, nullptr, &error);
            // A file cut short in its last bytes may still hold a whole preview.
            if (!img.isNull()) continue;
            EXPECT_FALSE(error.empty()) << c.name << " " << c.bytes.size();
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
    // The full image of the file cut in its sensor data never passes as developed.
    EXPECT_TRUE(decode(path("cut.dng"), QSize()).isNull());
}

TEST_F(RawDecoderTest, ImagesBeyondTheCapsAreRefusedBeforeTheirPixelsAreAllocated) {
    dng_fixture::Options huge;
    huge.width = 40000;
    huge.height = 24;
    huge.previewWidth = 0;
    huge.sensorData = false;
    std::string error;
    EXPECT_EQ(ImageSource::createWithFile(writeDng("wide.dng", huge).c_str(), &error), nullptr);
    EXPECT_NE(error.find("too large"), std::string::npos) << error;

    // Within the sides but above the memory cap: the preview shows, the
    // development is refused with the reason.
    dng_fixture::Options large;
    large.width = 12000;
    large.height = 6000;
    large.previewWidth = 64;
    large.previewHeight = 32;
    large.sensorData = false;
    const std::string dng = writeDng("large.dng", large);
    EXPECT_EQ(decode(dng, QSize(800, 600)).size(), QSize(64, 32));
    error.clear();
    EXPECT_TRUE(decode(dng, QSize(), nullptr, &error).isNull());
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

}  // namespace
