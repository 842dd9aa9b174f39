#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QTransform>
#include <memory>
#include <optional>
#include <vector>

#include "engine/renderer.h"

class QPainter;

namespace orra {

class Scene;

// The scene's renderer without GL: QPainter's raster engine draws every
// texture quad into a premultiplied ARGB image through the projective
// transform that the 4 x 4 matrices make of its plane, bilinearly filtered;
// quads drawn smaller than half their size are drawn from halved copies
// (area-averaged, cached beside the texture), so they do not alias. Clips are
// paths: the clipping node's own quads become the clip of its subtree. There
// is no depth buffer: within a layer, later drawing covers earlier drawing.
//
// It draws into an image of its own (offscreen) or into the host's, which
// keeps its pixels between frames so a frame may redraw only a part.
class RasterRenderer : public Renderer {
public:
    // An offscreen image of width x height (premultiplied, transparent).
    RasterRenderer(int width, int height);
    // Draws into *target, which the caller keeps alive while frames are drawn.
    explicit RasterRenderer(QImage* target);
    ~RasterRenderer() override;

    Backend backend() const override { return Backend::Raster; }
    // The image frames are drawn into.
    QImage* target() const { return target_; }
    void target(QImage* image);

    void pushMatrix(const Matrix4& m) override;
    void popMatrix() override;
    void clearStencil() override;
    void pushStencil() override;
    void bindStencil() override;
    void popStencil() override;
    void beginStencil() override { colourOff_ = true; }
    void endStencil() override { colourOff_ = false; }

    void loadProjection(const Matrix4& m) override;
    void cullBackFaces(bool) override {}
    void scissor(int x, int y, int width, int height) override;
    void endScissor() override;
    void beginFrame(Drawable* drawable) override;
    void clear(const Color& background) override;
    void clearDepth() override {}
    void endFrame() override;
    void drawTexture(const Texture& texture, const Frame& tex, const Frame& dest) override;

    // The scale below which a quad is drawn from a halved copy: screen pixels
    // per texel along the more minified axis.
    static constexpr double kHalveBelow = 0.5;

    // Whether quads that face the eye squarely are drawn through the affine
    // map their projection reduces to (and copied outright at one texel per
    // pixel) instead of the general projective map. On by default; off only
    // to compare the two, which draw the same pixels.
    void fastPaths(bool on) { fastPaths_ = on; }
    bool fastPaths() const { return fastPaths_; }

protected:
    void opacityChanged(bool) override {}

private:
    void applyClip();
    // The affine map a projective one reduces to when w, the divisor at the
    // quad's four corners, is the same at all of them; none otherwise.
    static std::optional<QTransform> affineOf(const QTransform& projective, const double w[4]);
    // Draws part of image through the affine map t (level pixels to the target's).
    void drawAffine(const QImage& image, const QRectF& part, QTransform t);

    QImage own_;
    QImage* target_ = nullptr;
    std::unique_ptr<QPainter> painter_;
    Matrix4 projection_;
    std::vector<Matrix4> modelView_{Matrix4()};
    bool scissored_ = false;
    QRect scissor_;  // in the image's coordinates (y down)
    // One clip per bound stencil level, each inside the one before; pending_
    // collects the clipping node's quads between pushStencil and bindStencil.
    std::vector<QPainterPath> clips_;
    QPainterPath pending_;
    bool capturing_ = false;
    bool colourOff_ = false;
    int appliedClips_ = -1;  // how many of clips_ the painter's clip holds
    bool fastPaths_ = true;
};

// Offscreen scenes drawn with the raster painter, the counterpart of a Scene
// made with a headless GL context and an offscreen drawable. Null for an
// empty size. The image is read with rasterImage().
Scene* createRasterScene(int width, int height);
// The image a raster scene draws into; null for a GL scene.
const QImage* rasterImage(const Scene* scene);

}  // namespace orra
