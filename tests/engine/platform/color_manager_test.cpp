/*
 * Checks that decoded and drawn images are converted to the display's colour space. Results are
 * measured with an sRGB-to-Lab conversion and a CIEDE2000 distance written here, independent of
 * the engine. Reference colours come from p3ToSrgb, which converts Display P3 numbers to sRGB and
 * clips them. Fixtures write a two-patch image and an RGB cube with Qt, external encoders, and
 * hand-built JPEG APP2 segments and PNG chunks. ColorTest decodes files through ImageSource and
 * reads the CPU image, while ColorDrawTest draws sprites offscreen and samples the framebuffer.
 * Other tests cover the display profile, joining JPEG profile pieces, PNG gamma chunks, malformed
 * profiles, and memory held across many large profiles.
 */
#include "engine/platform/color_manager.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/gl/texture.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/platform/color_lut.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"
#include "tests/engine/impl/offscreen_fixture.h"
#include "tests/engine/platform/format_fixtures.h"
#include "tests/engine/platform/resident_memory.h"
#include "tests/engine/platform/test_images.h"

namespace orra {
namespace {

using test::readAll;
using test::runTool;

// --- Colour science of the reference, independent of lcms -----------------

double decodeSrgb(double c) {
    // Turns an encoded 0...1 value into linear light: linear below 0.04045, a 2.4 power above. For
    // example, 0.5 decodes to about 0.214.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double encodeSrgb(double c) {
    // The inverse of decodeSrgb. Linear 0.5 encodes to about 0.735, which is 187.5 of 255, the 188
    // expected in PngGammaAndSrgbChunks.
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// Channels are doubles so a converted colour is compared without rounding.
struct Rgb {
    double r, g, b;
};  // 0...255, sRGB encoded
struct Lab {
    double L, a, b;
};

// Display P3 (sRGB curve, D65) to sRGB, out-of-gamut values clipped.
Rgb p3ToSrgb(int r, int g, int b) {
    // Both spaces share the sRGB curve, so only the linear values change. The steps are: decode,
    // apply the linear P3-to-sRGB matrix, clamp to 0...1, then re-encode. Each matrix row sums to
    // about 1, so grey stays grey; for row one, 1.2249401 − 0.2249404 ≈ 1.
    const double lr = decodeSrgb(r / 255.0), lg = decodeSrgb(g / 255.0), lb = decodeSrgb(b / 255.0);
    const double m[3][3] = {{1.2249401, -0.2249404, 0.0},
                            {-0.0420569, 1.0420571, 0.0},
                            {-0.0196376, -0.0786361, 1.0982735}};
    double out[3];
    for (int i = 0; i < 3; ++i) {
        const double v = m[i][0] * lr + m[i][1] * lg + m[i][2] * lb;
        // Out-of-gamut colour is clipped here. Pure P3 red gives linear (1.22, −0.04, −0.02),
        // which clamps to (1, 0, 0) and comes out as sRGB 255, 0, 0.
        out[i] = 255 * encodeSrgb(std::clamp(v, 0.0, 1.0));
    }
    return {out[0], out[1], out[2]};
}

Lab toLab(const Rgb& c) {
    // Converts sRGB to linear light, then to XYZ. X and Z are divided by the D65 white's values,
    // and Y's is 1, so white lands at L 100, a = b = 0. f is a cube root above 216/24389, which is
    // (6/29)^3, and its linear continuation below.
    const double r = decodeSrgb(c.r / 255), g = decodeSrgb(c.g / 255), b = decodeSrgb(c.b / 255);
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// CIEDE2000 colour difference.
double deltaE2000(const Lab& p, const Lab& q) {
    // CIEDE2000 with every weighting factor set to 1; the result is symmetric in p and q.
    const double pi = 3.14159265358979323846, deg = pi / 180;
    const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b), cm = (c1 + c2) / 2;
    // g stretches a* for pairs of low chroma. At a mean chroma of 25 the root term is √0.5, so g =
    // 0.5 × (1 − 0.707) ≈ 0.146.
    const double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
    const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    const double C1 = std::hypot(a1, p.b), C2 = std::hypot(a2, q.b);
    auto hue = [&](double b, double a) {
        // A colour with no chroma has no hue. Returning 0 keeps atan2 out of it, and the hue terms
        // below then use their zero-chroma rules.
        if (a == 0 && b == 0) return 0.0;
        const double h = std::atan2(b, a) / deg;
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    const double dL = q.L - p.L, dC = C2 - C1;
    // The hue difference is wrapped into −180...180, so 350° and 10° differ by 20°, not 340°. It
    // stays 0 when either chroma is 0.
    double dh = 0;
    if (C1 * C2 != 0)
        dh = std::fabs(h2 - h1) <= 180 ? h2 - h1 : (h2 - h1 > 180 ? h2 - h1 - 360 : h2 - h1 + 360);
    const double dH = 2 * std::sqrt(C1 * C2) * std::sin(dh / 2 * deg);
    const double Lm = (p.L + q.L) / 2, Cm = (C1 + C2) / 2;
    // The mean hue is taken the short way round the circle. When a chroma is zero it stays the
    // plain sum h1 + h2.
    double hm = h1 + h2;
    if (C1 * C2 != 0)
        hm = std::fabs(h1 - h2) <= 180
                 ? (h1 + h2) / 2
                 : (h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2);
    const double t = 1 - 0.17 * std::cos((hm - 30) * deg) + 0.24 * std::cos(2 * hm * deg) +
                     0.32 * std::cos((3 * hm + 6) * deg) - 0.20 * std::cos((4 * hm - 63) * deg);
    // The rotation term is only large near hue 275°, where it couples the chroma and hue
    // differences.
    const double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
    const double rc = 2 * std::sqrt(std::pow(Cm, 7) / (std::pow(Cm, 7) + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(Lm - 50, 2) / std::sqrt(20 + std::pow(Lm - 50, 2));
    const double sc = 1 + 0.045 * Cm, sh = 1 + 0.015 * Cm * t;
    const double rt = -std::sin(2 * dTheta * deg) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) +
                     rt * (dC / sc) * (dH / sh));
}

TEST(DeltaE2000Test, PublishedPairs) {
    // From Sharma, Wu and Dalal's test data for CIEDE2000.
    EXPECT_NEAR(deltaE2000({50, 2.6772, -79.7751}, {50, 0, -82.7485}), 2.0425, 1e-4);
    // The first pair sits near hue 272°, so it exercises the rotation term.
    EXPECT_NEAR(deltaE2000({50, 2.5, 0}, {73, 25, -18}), 27.1492, 1e-4);
    EXPECT_NEAR(deltaE2000({22.7233, 20.0904, -46.694}, {23.0331, 14.973, -42.5619}), 2.0373, 1e-4);
}

// --- Fixtures ------------------------------------------------------------

// The two patches: Display P3 pure red (outside sRGB: clipped) and a red
// inside sRGB's gamut, side by side in a 32 x 16 image.
constexpr int kPatches[2][3] = {{255, 0, 0}, {230, 80, 60}};
// The pixel column at the centre of each 16-pixel-wide patch.
constexpr int kPatchX[2] = {8, 24};

QImage patchImage(QImage::Format format = QImage::Format_RGB32) {
    // The image is always built as RGB32 and converted at the end, so setPixel writes the same
    // values whatever format is asked for. x / 16 picks patch 0 for columns 0...15 and patch 1 for
    // columns 16...31.
    QImage img(32, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const int* p = kPatches[x / 16];
            img.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    return img.convertToFormat(format);
}

// Qt's Display P3 profile as ICC bytes, used both to embed in files and to set the display
// profile.
QByteArray p3Profile() { return QColorSpace(QColorSpace::DisplayP3).iccProfile(); }

// Alpha is dropped.
Rgb rgbOf(QRgb p) { return {double(qRed(p)), double(qGreen(p)), double(qBlue(p))}; }

class ColorTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(name); }
    std::string spath(const char* name) const { return path(name).toStdString(); }

    // Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
    // value.
    QString tagged() {
        QImage img = patchImage();
        img.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        const QString file = path("p3.png");
        EXPECT_TRUE(img.save(file));
        return file;
    }
    QString untagged() {
        const QString file = path("plain.png");
        EXPECT_TRUE(patchImage().save(file));
        return file;
    }

    // Decodes a file's first image, or returns null when no source can be made for the file.
    static std::unique_ptr<Image> decode(const QString& file) {
        std::unique_ptr<ImageSource> src(ImageSource::createWithFile(file.toStdString().c_str()));
        return std::unique_ptr<Image>(src ? src->createImageAtIndex(0) : nullptr);
    }

    // Each test gets its own directory, removed when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(ColorTest, DisplayP3PatchesReadBackAsTheirSrgbColoursInEveryFormat) {
    const QString p3 = tagged(), plain = untagged();
    QImage deep = patchImage(QImage::Format_RGBA64);
    deep.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QImage img = patchImage();
    img.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    ASSERT_TRUE(deep.save(path("p3-16.png")));
    ASSERT_TRUE(img.save(path("p3.jpg"), "jpeg", 100));
    ASSERT_TRUE(img.save(path("p3.webp"), "webp", 100));
    // The "icc" files carry the P3 profile. The "nclx" files are made from the untagged image, so
    // their colour can come only from the code points given to the encoder.
    ASSERT_TRUE(runTool("avifenc", {"--min", "0", "--max", "0", p3, path("icc.avif")}));
    ASSERT_TRUE(runTool(
        "avifenc", {"--min", "0", "--max", "0", "--cicp", "12/13/6", plain, path("nclx.avif")}));
    ASSERT_TRUE(runTool("avifenc", {"-d", "10", "--min", "0", "--max", "0", "--cicp", "12/13/6",
                                    plain, path("nclx10.avif")}));
    // nclx.heic is encoded with no profile, and icc.heic with the P3 profile.
    ASSERT_TRUE(test::writeFile(
        spath("nclx.heic"), test::heifEncode(patchImage(), heif_orientation_normal, 12, {}, 95)));
    ASSERT_TRUE(test::writeFile(
        spath("icc.heic"),
        test::heifEncode(patchImage(), heif_orientation_normal, -1, p3Profile(), 95)));
    ASSERT_TRUE(runTool("cjxl", {"-d", "0", p3, path("lossless.jxl")}));
    ASSERT_TRUE(runTool("cjxl", {"-d", "0.3", p3, path("lossy.jxl")}));
    const char* files[] = {"p3.png",   "p3-16.png",    "p3.jpg",      "p3.webp",
                           "icc.avif", "nclx.avif",    "nclx10.avif", "nclx.heic",
                           "icc.heic", "lossless.jxl", "lossy.jxl"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        std::unique_ptr<Image> image = decode(path(name));
        ASSERT_NE(image, nullptr);
        for (int i = 0; i < 2; ++i) {
            // Every format, lossy ones included, must land within 2 ΔE00 of the independently
            // computed sRGB colour.
            const Rgb want = p3ToSrgb(kPatches[i][0], kPatches[i][1], kPatches[i][2]);
            const Rgb got = rgbOf(image->qimage().pixel(kPatchX[i], 8));
            EXPECT_LE(deltaE2000(toLab(got), toLab(want)), 2.0)
                << "patch " << i << " read " << got.r << "," << got.g << "," << got.b << " want "
                << want.r << "," << want.g << "," << want.b;
        }
    }
    // Untagged, the same numbers are taken as sRGB and left as they are.
    std::unique_ptr<Image> image = decode(plain);
    ASSERT_NE(image, nullptr);
    // Only RGB is compared, because masking with 0xffffff drops alpha.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(image->qimage().pixel(kPatchX[i], 8) & 0xffffff,
                  qRgb(kPatches[i][0], kPatches[i][1], kPatches[i][2]) & 0xffffff);
}

class ColorDrawTest : public test::OffscreenTest {
protected:
    QTemporaryDir dir;
};

TEST_F(ColorDrawTest, TaggedPatchDrawsConvertedAndUntaggedUnchanged) {
    QImage img = patchImage();
    const std::string plain = dir.filePath("plain.png").toStdString();
    ASSERT_TRUE(img.save(QString::fromStdString(plain)));
    img.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const std::string p3 = dir.filePath("p3.png").toStdString();
    ASSERT_TRUE(img.save(QString::fromStdString(p3)));

    auto* tagged = keep(new SpriteNode());
    tagged->sprite(ImageSprite::createFromFile(p3.c_str()));
    ASSERT_NE(tagged->sprite(), nullptr);
    // The tagged copy goes above centre and the untagged one below, so one render holds both.
    tagged->position(0, 20, 0);
    auto* untagged = keep(new SpriteNode());
    untagged->sprite(ImageSprite::createFromFile(plain.c_str()));
    ASSERT_NE(untagged->sprite(), nullptr);
    untagged->position(0, -20, 0);
    render();
    for (int i = 0; i < 2; ++i) {
        // Converts an image column to scene x with the 32-pixel image centred: patch 0 at column 8
        // reads at −8, and patch 1 at column 24 reads at 8.
        const float x = float(kPatchX[i] - 16);
        const test::Pixel t = at(x, 20), u = at(x, -20);
        const Rgb want = p3ToSrgb(kPatches[i][0], kPatches[i][1], kPatches[i][2]);
        const Rgb got{double(t.r), double(t.g), double(t.b)};
        EXPECT_LE(deltaE2000(toLab(got), toLab(want)), 2.0)
            << "patch " << i << " drew " << got.r << "," << got.g << "," << got.b;
        // The untagged draw must keep its numbers within 1. The expected channels are passed blue
        // first.
        EXPECT_TRUE(test::pixelIs(u, kPatches[i][2], kPatches[i][1], kPatches[i][0], 255, 1))
            << "patch " << i;
    }
}

// 8 x 8 cells of 8 x 8 pixels spanning the RGB cube, dark and saturated
// corners included; the last row's cells are half transparent.
constexpr int kLevels[4] = {0, 40, 150, 255};
QImage cubeImage() {
    QImage img(64, 64, QImage::Format_ARGB32);
    for (int cell = 0; cell < 64; ++cell) {
        // The cell index picks r from cell % 4, g from cell / 4 % 4 and b from cell / 16. For
        // example, cell 57 is r 40, g 150, b 255, with alpha 128 because it is in row 7, and it
        // covers pixels x 8...15, y 56...63.
        const int r = kLevels[cell % 4], g = kLevels[cell / 4 % 4], b = kLevels[cell / 16];
        const int alpha = cell / 8 == 7 ? 128 : 255;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                img.setPixel(cell % 8 * 8 + x, cell / 8 * 8 + y, qRgba(r, g, b, alpha));
    }
    return img;
}

// Draws the file's image 1:1 at the centre of the scene; the sprite's first
// texture in *texture.
void drawFile(test::OffscreenTest& t, SpriteNode* node, const std::string& file,
              Texture** texture = nullptr) {
    // Fails the calling test when the file gives no sprite. When asked, it also hands back frame
    // 0's texture.
    node->sprite(ImageSprite::createFromFile(file.c_str()));
    ASSERT_NE(node->sprite(), nullptr);
    if (texture) *texture = node->sprite()->textureAtFrame(0);
}

TEST_F(ColorDrawTest, DrawingThroughTheTableMatchesTheDecoderConversion) {
    // What the decoder's lcms conversion gives for each cell is the reference
    // for what the GL draws through the table, whole and in tiles.
    QImage img = cubeImage();
    img.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const std::string p3 = dir.filePath("cube.png").toStdString();
    ASSERT_TRUE(img.save(QString::fromStdString(p3)));
    std::unique_ptr<ImageSource> src(ImageSource::createWithFile(p3.c_str()));
    ASSERT_NE(src, nullptr);
    std::unique_ptr<Image> reference(src->createImageAtIndex(0));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->colorLut(), nullptr) << "a decode for the CPU is converted at once";
    const QImage want = reference->qimage().convertToFormat(QImage::Format_ARGB32);

    // With 0 the image goes into one texture. With 24, each side of 64 pixels splits into tiles of
    // 24, 24 and 16, nine tiles in all, as checked below.
    for (int tileSide : {0, 24}) {
        SCOPED_TRACE(tileSide ? "tiled" : "whole");
        // The limit is reset right after the sprite is made, before any assertion here can return,
        // so it never outlives this iteration.
        Texture::maxSize(tileSide);
        auto* node = keep(new SpriteNode());
        Texture* texture = nullptr;
        drawFile(*this, node, p3, &texture);
        Texture::maxSize(0);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->colorLut(), nullptr) << "the texture draws through a table";
        EXPECT_EQ(texture->tileCount(), tileSide ? 9 : 1);
        render();
        double worst = 0;
        for (int cell = 0; cell < 64; ++cell) {
            // Each cell is sampled at its centre, four pixels in. Scene y runs upward from the
            // image centre, so cell 0 at (4, 4) is read at (−28, 28).
            const int cx = cell % 8 * 8 + 4, cy = cell / 8 * 8 + 4;
            const test::Pixel p = at(float(cx - 32), float(32 - cy));
            const QRgb w = want.pixel(cx, cy);
            const int alpha = qAlpha(w);
            ASSERT_NEAR(p.a, alpha, 1) << "cell " << cell;
            // The framebuffer holds premultiplied colour.
            const Rgb got{p.r * 255.0 / p.a, p.g * 255.0 / p.a, p.b * 255.0 / p.a};
            const double dE = deltaE2000(toLab(got), toLab(rgbOf(w)));
            worst = std::max(worst, dE);
            EXPECT_LE(dE, alpha == 255 ? 1.0 : 2.0)
                << "cell " << cell << " drew " << got.r << "," << got.g << "," << got.b << " want "
                << qRed(w) << "," << qGreen(w) << "," << qBlue(w);
        }
        RecordProperty(tileSide ? "worst_dE_tiled" : "worst_dE", std::to_string(worst));
        // This iteration's sprite is removed so the next pass draws alone.
        scene->removeNode(node);
    }
}

TEST_F(ColorDrawTest, TheDisplayProfileBecomesTheTarget) {
    // With a Display P3 display, untagged (sRGB) red is drawn as P3's
    // numbers for it, and a P3-tagged patch is drawn as it is.
    QImage img = patchImage();
    const std::string plain = dir.filePath("plain.png").toStdString();
    ASSERT_TRUE(img.save(QString::fromStdString(plain)));
    img.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const std::string p3 = dir.filePath("p3.png").toStdString();
    ASSERT_TRUE(img.save(QString::fromStdString(p3)));

    // The display profile is set before the sprites are made and cleared right after render, so
    // later tests see sRGB.
    ColorManager::displayProfile(p3Profile().toStdString());
    EXPECT_FALSE(ColorManager::displayProfile().empty());
    auto* untagged = keep(new SpriteNode());
    drawFile(*this, untagged, plain);
    untagged->position(0, 20, 0);
    auto* tagged = keep(new SpriteNode());
    drawFile(*this, tagged, p3);
    tagged->position(0, -20, 0);
    render();
    ColorManager::displayProfile(std::string());
    EXPECT_TRUE(ColorManager::displayProfile().empty());

    // sRGB (230, 80, 60) in Display P3, and pure sRGB red.
    const test::Pixel inside = at(float(kPatchX[1] - 16), 20), red = at(float(kPatchX[0] - 16), 20);
    // A tolerance of 3 allows for conversion into P3.
    EXPECT_TRUE(test::pixelIs(inside, 70, 91, 213, 255, 3));
    EXPECT_TRUE(test::pixelIs(red, 35, 51, 234, 255, 3));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(test::pixelIs(at(float(kPatchX[i] - 16), -20), kPatches[i][2], kPatches[i][1],
                                  kPatches[i][0], 255, 1));

    // Back on sRGB, the untagged image is drawn as it is again.
    auto* after = keep(new SpriteNode());
    drawFile(*this, after, plain);
    after->position(0, 50, 0);
    render();
    // Patch 1's untagged numbers, blue first.
    EXPECT_TRUE(test::pixelIs(at(float(kPatchX[1] - 16), 50), 60, 80, 230, 255, 1));
}

TEST(ColorManagerTest, AnUnusableDisplayProfileLeavesTheDisplaySrgb) {
    const std::string log = [] {
        ::testing::internal::CaptureStderr();
        // 300 repeated bytes are no ICC profile. The setter must reject them, log that the display
        // is taken as sRGB, and leave the stored profile empty.
        ColorManager::displayProfile(std::string(300, 'x'));
        return ::testing::internal::GetCapturedStderr();
    }();
    EXPECT_TRUE(ColorManager::displayProfile().empty());
    EXPECT_NE(log.find("display is taken as sRGB"), std::string::npos) << log;
    ColorInfo untagged;
    // A default ColorInfo, with no profile, then counts as the display's own space.
    EXPECT_TRUE(ColorManager::isDisplaySpace(untagged));
}

TEST_F(ColorTest, CmykJpegWithItsProfileShowsItsColours) {
    // ImageMagick converts an sRGB colour to CMYK ink through Ghostscript's
    // CMYK profile and embeds the profile (Adobe's inverted ink values).
    const QString icc = "/usr/share/color/icc/ghostscript/";
    // Checked first so that missing profiles give this message rather than a failing tool run.
    ASSERT_TRUE(QFile::exists(icc + "default_cmyk.icc")) << "Ghostscript's profiles are missing";
    const int colour[3] = {200, 120, 80};
    const QString file = path("cmyk.jpg");
    // The colour goes into ink through the RGB and CMYK profiles. The decoder must bring it back
    // through the embedded profile.
    ASSERT_TRUE(runTool(
        "convert", {"-size", "32x16", "xc:rgb(200,120,80)", "-profile", icc + "default_rgb.icc",
                    "-profile", icc + "default_cmyk.icc", "-quality", "100", file}));
    std::unique_ptr<Image> image = decode(file);
    ASSERT_NE(image, nullptr);
    const Rgb got = rgbOf(image->qimage().pixel(16, 8));
    const Rgb want{double(colour[0]), double(colour[1]), double(colour[2])};
    // The tolerance is 3 because the colour has crossed profile conversions both ways as well as
    // JPEG compression.
    EXPECT_LE(deltaE2000(toLab(got), toLab(want)), 3.0)
        << "read " << got.r << "," << got.g << "," << got.b;
}

// An untagged JPEG with APP2 ICC_PROFILE segments holding the pieces of
// profile, numbered by order (1-based sequence numbers, count pieces).
QByteArray jpegWithProfilePieces(const QByteArray& jpeg, const QByteArray& profile, int count,
                                 const std::vector<int>& order) {
    // Pieces are rounded up: a 1000-byte profile in 3 pieces gives 334, 334 and 332 bytes, with
    // the last mid() taking what is left.
    const qsizetype piece = (profile.size() + count - 1) / count;
    QByteArray segments;
    for (int seq : order) {
        // seq both numbers the segment and picks its slice. A repeated seq therefore writes the
        // same slice twice, and a missing one leaves a gap.
        const QByteArray part = profile.mid((seq - 1) * piece, piece);
        // The length counts its own 2 bytes, the 12-byte identifier with its NUL, the sequence and
        // count bytes, and the data.
        const int length = 2 + 14 + int(part.size());
        segments += QByteArray("\xff\xe2", 2) + char(length >> 8) + char(length & 0xff);
        segments += QByteArray("ICC_PROFILE\0", 12) + char(seq) + char(count) + part;
    }
    // The segments go right after the 2-byte start-of-image marker, ahead of the encoder's own
    // segments.
    return jpeg.left(2) + segments + jpeg.mid(2);
}

QByteArray plainJpeg() {
    QByteArray bytes = test::encode(patchImage(), "jpeg", 100);
    return bytes;
}

TEST(ColorManagerTest, JpegProfileSegmentsAreJoinedInSequenceOrder) {
    const QByteArray profile = p3Profile(), jpeg = plainJpeg();
    struct Row {
        const char* what;
        int count;
        std::vector<int> order;
        bool whole;
    } rows[] = {
        {"one segment", 1, {1}, true},
        {"three in order", 3, {1, 2, 3}, true},
        {"three out of order", 3, {3, 1, 2}, true},
        {"one missing", 3, {1, 3}, false},
        {"one repeated", 3, {1, 2, 2, 3}, false},
    };
    for (const Row& row : rows) {
        const QByteArray file = jpegWithProfilePieces(jpeg, profile, row.count, row.order);
        // A whole profile must come back byte for byte. Any gap or repeat must yield no profile
        // rather than a partial one.
        const ColorInfo info = ColorManager::embeddedColor(
            reinterpret_cast<const unsigned char*>(file.constData()), size_t(file.size()));
        if (row.whole)
            EXPECT_EQ(info.icc, profile.toStdString()) << row.what;
        else
            EXPECT_TRUE(info.icc.empty()) << row.what;
    }
}

// Inserts a chunk before the first IDAT of a PNG.
QByteArray withChunk(const QByteArray& png, const char* type, const QByteArray& data) {
    // Stepping back 4 bytes from the type covers the IDAT length field, so the new chunk goes in
    // whole before that chunk.
    const qsizetype idat = png.indexOf("IDAT") - 4;
    QByteArray chunk;
    const uint32_t n = uint32_t(data.size());
    // The empty QByteArray makes the sum a byte array; char + char on its own would add as
    // integers.
    chunk += char(n >> 24) + QByteArray() + char(n >> 16) + char(n >> 8) + char(n);
    const QByteArray body = QByteArray(type, 4) + data;
    // The PNG CRC covers the type and the data but not the length.
    const uint32_t crc = test::crc32(body);
    chunk += body + char(crc >> 24) + char(crc >> 16) + char(crc >> 8) + char(crc);
    return png.left(idat) + chunk + png.mid(idat);
}

QByteArray be32(uint32_t v) {
    // A big-endian 32-bit field. It starts from an empty QByteArray for the same reason as in
    // withChunk.
    return QByteArray() + char(v >> 24) + char(v >> 16) + char(v >> 8) + char(v);
}

TEST(ColorManagerTest, PngGammaAndSrgbChunks) {
    QImage grey(4, 4, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    const QByteArray png = test::encode(grey, "png");
    // gAMA stores gamma times 100000, so 100000 is 1.0 and 45455 is about 1/2.2. The sRGB chunk is
    // placed ahead of gAMA here and must still override it.
    struct Row {
        const char* what;
        QByteArray file;
        int expected;
    } rows[] = {
        // Linear samples: half intensity is sRGB 188.
        {"gAMA 1.0", withChunk(png, "gAMA", be32(100000)), 188},
        {"gAMA 1/2.2 is taken as sRGB", withChunk(png, "gAMA", be32(45455)), 128},
        {"sRGB wins over gAMA",
         withChunk(withChunk(png, "sRGB", QByteArray(1, 0)), "gAMA", be32(100000)), 128},
        {"no chunk", png, 128},
    };
    for (const Row& row : rows) {
        std::unique_ptr<ImageSource> src(
            ImageSource::createWithData(row.file.constData(), size_t(row.file.size())));
        ASSERT_NE(src, nullptr) << row.what;
        std::unique_ptr<Image> img(src->createImageAtIndex(0));
        ASSERT_NE(img, nullptr) << row.what;
        // Green at an interior pixel, within 1.
        EXPECT_NEAR(qGreen(img->qimage().pixel(1, 1)), row.expected, 1) << row.what;
    }
}

// The lines written on standard error while f ran.
template <class F>
std::string logged(F f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one past each hit, so overlapping matches count: "aaa" holds "aa" twice.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ColorManagerTest, HostileProfilesAreIgnoredWithOneWarning) {
    // The reference is the same JPEG with no profile, and each hostile variant must reproduce its
    // pixels exactly.
    const QByteArray jpeg = plainJpeg(), good = p3Profile();
    std::unique_ptr<ImageSource> reference(
        ImageSource::createWithData(jpeg.constData(), size_t(jpeg.size())));
    ASSERT_NE(reference, nullptr);
    std::unique_ptr<Image> want(reference->createImageAtIndex(0));
    ASSERT_NE(want, nullptr);

    QByteArray manyTags = good, farTag = good, truncated = good.left(200), noise(300, '\0');
    // Deterministic filler, so the bytes are the same on every run.
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 37 + 11) & 0xff);
    manyTags.replace(128, 4, be32(0x7fffffff));  // the tag count
    farTag.replace(136, 4, be32(0xfffffff0));    // the first tag's offset
    struct Row {
        const char* what;
        QByteArray profile;
    } rows[] = {
        {"bytes that are no profile", noise},
        {"a profile cut short", truncated},
        {"two billion tags", manyTags},
        {"a tag beyond the end", farTag},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The profile is embedded whole, in one segment.
        const QByteArray file = jpegWithProfilePieces(jpeg, row.profile, 1, {1});
        std::unique_ptr<ImageSource> src(
            ImageSource::createWithData(file.constData(), size_t(file.size())));
        ASSERT_NE(src, nullptr);
        std::unique_ptr<Image> first, second;
        const std::string log = logged([&] {
            // Two images are decoded from one source, and the single warning line must cover both.
            first.reset(src->createImageAtIndex(0));
            second.reset(src->createImageAtIndex(0));
        });
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(countOf(log, "\n"), 1) << log;
        EXPECT_EQ(countOf(log, "shown as sRGB"), 1) << log;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(first->qimage().pixel(kPatchX[i], 8), want->qimage().pixel(kPatchX[i], 8))
                << "patch " << i;
    }
}

TEST(ColorManagerTest, ManyLargeProfilesKeepTheCachesBounded) {
    // 70 small PNGs, each with a profile of its own of 8 MiB (Display P3
    // padded, one byte of the padding differing), decoded both ways the
    // viewer does: converted while drawn (a table) and while decoding.
    const QByteArray p3 = p3Profile();
    // Each profile is 8 MiB, so keeping all 70 would hold 560 MiB, above the 256 MiB bound checked
    // below.
    constexpr int kProfileBytes = 8 << 20;
    QImage pixels(8, 8, QImage::Format_RGB32);
    pixels.fill(qRgb(200, 60, 40));
    const QByteArray png = test::encode(pixels, "png");
    // The work runs in a child of its own, whose peak starts at the test's
    // resident size.
    const test::ChildPeak run = test::peakInChild([&] {
        long long kept = 0;  // the most left resident after an image was decoded and let go
        const long long before = test::residentBytes();
        for (int i = 0; i < 70; ++i) {
            // The P3 data is padded up to 8 MiB, and the ICC size field at offset 0 is rewritten
            // to the new length.
            QByteArray icc = p3 + QByteArray(kProfileBytes - p3.size(), '\0');
            icc.replace(0, 4, be32(uint32_t(kProfileBytes)));
            // Setting one padding byte per iteration makes each profile's bytes distinct, so no
            // cache can match an earlier profile.
            icc[p3.size() + i] = 1;
            const QByteArray file =
                withChunk(png, "iCCP", QByteArray("big\0\0", 5) + qCompress(icc, 1).mid(4));
            // Releases the 8 MiB uncompressed copy so it does not count toward resident size.
            icc = QByteArray();
            // true keeps the conversion as a table for drawing, and false converts while decoding.
            for (bool drawn : {true, false}) {
                std::unique_ptr<ImageSource> src(
                    ImageSource::createWithData(file.constData(), size_t(file.size())));
                ASSERT_NE(src, nullptr) << i;
                src->convertWhenDrawn(drawn);
                std::unique_ptr<Image> img(src->createImageAtIndex(0));
                ASSERT_NE(img, nullptr) << i;
                // The profile was used: a table to draw through, or converted pixels.
                if (drawn)
                    EXPECT_NE(img->colorLut(), nullptr) << i;
                else
                    EXPECT_NE(img->qimage().pixel(1, 1), qRgb(200, 60, 40)) << i;
            }
            // Measured after both of this iteration's images and sources are destroyed.
            kept = std::max(kept, test::residentBytes() - before);
        }
        // What stays once the images are gone is the caches' few tens of MiB.
        EXPECT_LT(kept, 256LL << 20) << (kept >> 20) << " MiB kept";
    });
    // The expectations run in the child, and their outcome comes back through run.passed.
    EXPECT_TRUE(run.passed);
    const long long peak = run.peakBytes;
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 1LL << 30) << "at most " << (peak >> 20) << " MiB resident";
}

}  // namespace
}  // namespace orra
