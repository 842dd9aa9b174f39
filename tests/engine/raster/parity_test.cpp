// One table of scenes, each built and drawn offscreen by the GL backend and by
// the raster backend, compared pixel by pixel.
//
// Tolerance: the mean difference over all channels stays within 2 levels, and
// at most 1 % of the pixels differ by more than 24 levels in any channel (the
// backends filter edges and minified texels slightly differently). A missing,
// misplaced, flipped, unclipped or wrongly faded sprite moves far more pixels
// than that.

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/backend.h"
#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/gl/texture.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/raster/raster_renderer.h"
#include "engine/scene.h"
#include "engine/util/bitmap.h"
#include "tests/support/gl_required.h"
#include "viewer/node/load_failure.h"

namespace orra {
namespace {

constexpr int kWidth = 192, kHeight = 128;

std::unique_ptr<Bitmap> bitmapOf(const QImage& source) {
    const QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::unique_ptr<Bitmap> b(Bitmap::create(img.width(), img.height()));
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(b->pixels() + size_t(y) * img.width() * 4, img.constScanLine(y),
                    size_t(img.width()) * 4);
    return b;
}

// A picture with something to get wrong in every direction: four coloured
// quarters, a diagonal and a translucent corner.
QImage quarters(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            QColor c = right ? (bottom ? QColor(40, 200, 60) : QColor(230, 40, 40))
                             : (bottom ? QColor(250, 220, 30) : QColor(30, 80, 220));
            if (std::abs(x * h - y * w) < w) c = Qt::white;
            if (x < w / 6 && y > h * 5 / 6) c.setAlpha(100);
            img.setPixelColor(x, y, c);
        }
    return img;
}

SpriteNode* spriteNode(Sprite* sprite) {
    auto* n = new SpriteNode();
    n->sprite(sprite);
    return n;
}

SpriteNode* imageNode(const QImage& img, bool mipmapped = false) {
    std::unique_ptr<Bitmap> b = bitmapOf(img);
    auto* texture = new Texture();
    texture->mipmaps(mipmapped);
    texture->loadBitmap(b.get());
    return spriteNode(ImageSprite::createWithTexture(texture));
}

struct Built {
    std::vector<std::unique_ptr<Node>> nodes;
    Node* add(Scene* scene, Node* n, Node* parent = nullptr) {
        nodes.emplace_back(n);
        if (parent)
            parent->addSubnode(n);
        else
            scene->addNode(n);
        return n;
    }
};

struct Case {
    const char* name;
    std::function<void(Scene*, Built&, const std::string& dir)> build;
    int tileLimit = 0;  // the GL's texture side limit for the case; 0 for its own
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"opacity stack",
         [](Scene* s, Built& b, const std::string&) {
             Node* outer = b.add(s, new Node());
             outer->opacity(0.7f);
             Node* inner = b.add(s, imageNode(quarters(100, 80)), outer);
             inner->opacity(0.6f);
             Node* front = b.add(s, imageNode(quarters(60, 60)), inner);
             front->position(30, 10, 0);
             front->opacity(0.5f);
         }},
        {"nested clips",
         [](Scene* s, Built& b, const std::string&) {
             Node* outer = b.add(s, imageNode(quarters(120, 90)));
             outer->clipBounds(true);
             outer->position(-10, 0, 0);
             Node* inner = b.add(s, imageNode(quarters(50, 120)), outer);
             inner->clipBounds(true);
             // Each level a unit nearer: coplanar opaque drawing would fail
             // the GL's depth test.
             inner->position(40, 0, -1);
             inner->rotateZ(20);
             Node* content = b.add(s, imageNode(quarters(160, 160)), inner);
             content->position(0, 0, -1);
             content->opacity(0.8f);
         }},
        {"rotated and flipped under the 3-D camera",
         [](Scene* s, Built& b, const std::string&) {
             Node* quarter = b.add(s, imageNode(quarters(60, 40)));
             quarter->position(-55, 20, 0);
             quarter->rotateZ(90);
             Node* flipped = b.add(s, imageNode(quarters(60, 40)));
             flipped->position(10, 30, 0);
             flipped->scale(-1, 1, 1);
             Node* upsideDown = b.add(s, imageNode(quarters(60, 40)));
             upsideDown->position(10, -30, 0);
             upsideDown->scale(1, -1, 1);
             Node* turned = b.add(s, imageNode(quarters(60, 60)));
             turned->position(74, 0, 0);
             turned->rotateY(35);
         }},
        {"text",
         [](Scene* s, Built& b, const std::string&) {
             b.add(s, spriteNode(Sprite::textSprite("Mura 1:1", 28, Color(1, 1, 1, 1))));
         }},
        {"tiles",
         [](Scene* s, Built& b, const std::string&) {
             Node* n = b.add(s, imageNode(quarters(170, 110)));
             n->rotateZ(180);
         },
         64},
        {"P3-tagged image",
         [](Scene* s, Built& b, const std::string& dir) {
             QImage img(120, 80, QImage::Format_RGB32);
             for (int y = 0; y < 80; ++y)
                 for (int x = 0; x < 120; ++x)
                     img.setPixelColor(x, y, QColor(255 - x * 2, x * 2, y * 3));
             img.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
             const std::string path = dir + "/p3.png";
             img.save(QString::fromStdString(path));
             b.add(s, spriteNode(Sprite::imageSprite(path.c_str())));
         }},
        {"24 MP photo fitted",
         [](Scene* s, Built& b, const std::string&) {
             // Smooth colour with a band of single-pixel checks, which alias
             // into noise unless minified by averaging.
             const int w = 6000, h = 4000;
             QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
             for (int y = 0; y < h; ++y) {
                 auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
                 for (int x = 0; x < w; ++x) {
                     if (y > h / 3 && y < h * 2 / 3 && x > w / 4)
                         row[x] = ((x ^ y) & 1) ? 0xffffffff : 0xff000000;
                     else
                         row[x] = qRgb(x * 255 / w, y * 255 / h, 128);
                 }
             }
             Node* n = b.add(s, imageNode(img, true));
             const float k = std::min(float(kWidth) / w, float(kHeight) / h);
             n->scale(k, k, 1);
         }},
        // Unturned quads facing the eye take the renderer's affine paths:
        // copied at one texel per pixel, filtered otherwise.
        {"one texel per pixel at whole pixels",
         [](Scene* s, Built& b, const std::string&) {
             b.add(s, imageNode(quarters(120, 90)));
             Node* faded = b.add(s, imageNode(quarters(40, 40)));
             faded->position(-70, 40, 0);
             faded->opacity(0.5f);
         }},
        {"enlarged, shrunk and flipped at half pixels",
         [](Scene* s, Built& b, const std::string&) {
             Node* big = b.add(s, imageNode(quarters(61, 41)));
             big->position(-30.5f, 10, 0);
             big->scale(1.7f, 1.7f, 1);
             Node* flipped = b.add(s, imageNode(quarters(81, 61)));
             flipped->position(55, -20.5f, 0);
             flipped->scale(-0.75f, 0.75f, 1);
         }},
        {"failure picture",
         [](Scene* s, Built& b, const std::string&) {
             b.add(s, imageNode(load_failure::image("/photos/broken.jpg", "damaged image data",
                                                    Color(0.9f, 0.9f, 0.9f, 1), 180)));
         }},
    };
    return table;
}

// The scene drawn by one backend, top row first; fast is the raster
// renderer's fast paths on or off.
QImage draw(Backend backend, const Case& c, const std::string& dir, bool fast = true) {
    setPreferredBackend(backend);
    std::unique_ptr<Scene> scene;
    if (backend == Backend::Gl) {
        Context* context = Context::create();
        if (!context) return {};
        scene.reset(Scene::createWith(context, Drawable::create(kWidth, kHeight, 0)));
    } else {
        scene.reset(createRasterScene(kWidth, kHeight));
        static_cast<RasterRenderer*>(scene->context()->renderer())->fastPaths(fast);
    }
    scene->context()->makeCurrent();
    scene->backgroundColor(Color(0.1f, 0.1f, 0.12f, 1));
    Texture::maxSize(c.tileLimit);
    Built built;
    c.build(scene.get(), built, dir);
    Texture::maxSize(0);
    scene->view3D();
    scene->renderAtTime(0);
    QImage out;
    if (backend == Backend::Gl) {
        scene->drawable()->finish();
        const Bitmap* b = scene->drawable()->bitmap();
        if (b)
            out = QImage(reinterpret_cast<const uchar*>(b->pixels()), b->width(), b->height(),
                         QImage::Format_ARGB32_Premultiplied)
                      .mirrored();
    } else {
        out = rasterImage(scene.get())->copy();
    }
    scene->context()->makeCurrent();
    built.nodes.clear();
    scene.reset();
    setPreferredBackend(Backend::Gl);
    return out;
}

struct Difference {
    int worst = 0;  // the largest difference in any channel of any pixel
    double mean = 0;
    double farShare = 0;      // pixels more than 24 levels off in a channel
    double changedShare = 0;  // pixels that differ from the background at all
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    long long sum = 0, far = 0, changed = 0;
    const QRgb background = a.pixel(0, 0);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int diffs[4] = {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q),
                                  qAlpha(p) - qAlpha(q)};
            int worst = 0;
            for (int v : diffs) {
                sum += std::abs(v);
                worst = std::max(worst, std::abs(v));
            }
            if (worst > 24) ++far;
            d.worst = std::max(d.worst, worst);
            if (p != background) ++changed;
        }
    const double n = double(a.width()) * a.height();
    d.mean = double(sum) / (n * 4);
    d.farShare = double(far) / n;
    d.changedShare = double(changed) / n;
    return d;
}

TEST(RasterParityTest, EveryCaseDrawsTheSamePixelsWithBothBackends) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        std::unique_ptr<Context> probe(Context::create());
        MURA_REQUIRE_GL(probe, "no headless GL context");
    }
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const QImage gl = draw(Backend::Gl, c, dir.path().toStdString());
        const QImage raster = draw(Backend::Raster, c, dir.path().toStdString());
        ASSERT_FALSE(gl.isNull());
        ASSERT_EQ(gl.size(), raster.size());
        const Difference d = compare(gl, raster);
        // Something was drawn at all: both blank would compare equal.
        EXPECT_GT(d.changedShare, 0.02) << c.name;
        EXPECT_LE(d.mean, 2.0) << c.name;
        EXPECT_LE(d.farShare, 0.01) << c.name;
        if (HasFailure()) {
            gl.save(dir.path() + "/gl.png");
            raster.save(dir.path() + "/raster.png");
            const QString keep = QString("/tmp/parity-%1").arg(QString(c.name).replace(' ', '_'));
            gl.save(keep + "-gl.png");
            raster.save(keep + "-raster.png");
            ADD_FAILURE() << "mean " << d.mean << " far " << d.farShare << ", images in "
                          << keep.toStdString();
            return;
        }
    }
}

// The affine paths (a copy at one texel per pixel, an affine filter
// otherwise) draw what the general projective path draws, to a few levels
// of rounding: a sprite moved by a pixel, scaled wrongly, unflipped or
// filtered where it should be copied fails.
TEST(RasterParityTest, TheAffinePathsDrawWhatTheProjectivePathDraws) {
    QTemporaryDir dir;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const QImage fast = draw(Backend::Raster, c, dir.path().toStdString(), true);
        const QImage general = draw(Backend::Raster, c, dir.path().toStdString(), false);
        ASSERT_FALSE(fast.isNull());
        const Difference d = compare(general, fast);
        EXPECT_GT(d.changedShare, 0.02);
        // Rotated edges are covered a little differently by the two maps.
        EXPECT_LE(d.worst, 8);
        EXPECT_LE(d.mean, 0.25);
    }
}

// A texture drawn by the raster painter takes a bitmap its owner gives up
// rather than copying it, as animation frames are handed over: each frame
// given shows, also after the first, and one larger than the texture's
// first size is copied (clipped to that size) instead.
TEST(RasterParityTest, ATextureShowsEachBitmapItTakes) {
    setPreferredBackend(Backend::Raster);
    std::unique_ptr<Scene> scene(createRasterScene(kWidth, kHeight));
    scene->context()->makeCurrent();
    const QImage* out = rasterImage(scene.get());
    auto* texture = new Texture();
    SpriteNode* node = nullptr;
    const struct {
        int side;
        QRgb colour;
    } frames[] = {{40, qRgb(220, 30, 30)}, {40, qRgb(30, 30, 220)}, {80, qRgb(30, 200, 60)}};
    for (const auto& f : frames) {
        QImage img(f.side, f.side, QImage::Format_ARGB32_Premultiplied);
        img.fill(f.colour);
        texture->takeBitmap(bitmapOf(img));
        if (!node) {
            node = spriteNode(ImageSprite::createWithTexture(texture));
            scene->addNode(node);
        }
        scene->view3D();
        scene->renderAtTime(0);
        EXPECT_EQ(out->pixel(kWidth / 2, kHeight / 2), f.colour) << f.side;
    }
    scene->removeNode(node);
    delete node;
    scene.reset();
    setPreferredBackend(Backend::Gl);
}

// Minification averages: the band of single-pixel checks of the fitted photo
// comes out as an even grey, not as aliased noise.
TEST(RasterParityTest, AFittedPhotoIsAveragedNotAliased) {
    QTemporaryDir dir;
    const auto photo = std::find_if(cases().begin(), cases().end(), [](const Case& c) {
        return std::strcmp(c.name, "24 MP photo fitted") == 0;
    });
    ASSERT_NE(photo, cases().end());
    const QImage img = draw(Backend::Raster, *photo, dir.path().toStdString());
    ASSERT_FALSE(img.isNull());
    int darkest = 255, brightest = 0;
    // The band's middle, away from its edges.
    for (int y = kHeight / 2 - 10; y < kHeight / 2 + 10; ++y)
        for (int x = kWidth / 2; x < kWidth / 2 + 60; ++x) {
            const int g = qGreen(img.pixel(x, y));
            darkest = std::min(darkest, g);
            brightest = std::max(brightest, g);
        }
    EXPECT_GT(darkest, 100);
    EXPECT_LT(brightest, 160);
}

}  // namespace
}  // namespace orra

int main(int argc, char** argv) {
    // Text and image decoding need the GUI application; nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
