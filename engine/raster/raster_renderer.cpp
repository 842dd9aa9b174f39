#include "engine/raster/raster_renderer.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/color.h"
#include "engine/frame.h"
#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/gl/texture.h"
#include "engine/scene.h"
#include "engine/util/bitmap.h"

namespace orra {

namespace {

// The texture's pixels and their halvings: levels[k] is about 1 / 2^k of the
// size, each made from the one before by averaging 2 x 2 pixels.
class Halvings : public TextureCache {
public:
    std::vector<QImage> levels;
};

QImage halve(const QImage& src) {
    const int w = std::max(1, src.width() / 2), h = std::max(1, src.height() / 2);
    QImage dst(w, h, QImage::Format_ARGB32_Premultiplied);
    if (dst.isNull()) return dst;
    const int sw = src.width(), sh = src.height();
    for (int y = 0; y < h; ++y) {
        const auto* r0 = reinterpret_cast<const uchar*>(src.constScanLine(std::min(2 * y, sh - 1)));
        const auto* r1 =
            reinterpret_cast<const uchar*>(src.constScanLine(std::min(2 * y + 1, sh - 1)));
        uchar* out = dst.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::min(2 * x, sw - 1) * 4, x1 = std::min(2 * x + 1, sw - 1) * 4;
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = uchar((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) / 4);
        }
    }
    return dst;
}

// Level level of the texture's pixels, made on first need.
const QImage& level(const Texture& texture, int level) {
    auto* cache = dynamic_cast<Halvings*>(texture.cache());
    if (!cache) {
        auto fresh = std::make_unique<Halvings>();
        const Bitmap* px = texture.pixels();
        // Level 0 reads the texture's own bytes; nothing is copied.
        fresh->levels.emplace_back(reinterpret_cast<const uchar*>(px->pixels()), px->width(),
                                   px->height(), qsizetype(px->width()) * 4,
                                   QImage::Format_ARGB32_Premultiplied);
        cache = fresh.get();
        texture.cache(std::move(fresh));
    }
    auto& levels = cache->levels;
    while (int(levels.size()) <= level) {
        const QImage& last = levels.back();
        if (last.width() == 1 && last.height() == 1) break;
        QImage next = halve(last);
        if (next.isNull()) break;
        levels.push_back(std::move(next));
    }
    return levels[size_t(std::min(level, int(levels.size()) - 1))];
}

}  // namespace

RasterRenderer::RasterRenderer(int width, int height)
    : own_(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32_Premultiplied) {
    own_.fill(0);
    target_ = &own_;
}

RasterRenderer::RasterRenderer(QImage* target) : target_(target) {}

RasterRenderer::~RasterRenderer() = default;

void RasterRenderer::target(QImage* image) {
    painter_.reset();
    target_ = image;
}

void RasterRenderer::pushMatrix(const Matrix4& m) {
    modelView_.push_back(modelView_.back().mul(m));
}

void RasterRenderer::popMatrix() {
    if (modelView_.size() > 1) modelView_.pop_back();
}

void RasterRenderer::loadProjection(const Matrix4& m) {
    projection_ = m;
    modelView_.assign(1, Matrix4());
}

void RasterRenderer::clearStencil() {
    clips_.clear();
    pending_ = QPainterPath();
    capturing_ = false;
    stencilDepth_ = 0;
    appliedClips_ = -1;
}

void RasterRenderer::pushStencil() {
    if (stencilDepth_ == 0) clearStencil();
    // Levels that were pushed but never bound (a clipping node that drew
    // nothing) stand as empty clips: nothing shows inside them.
    while (int(clips_.size()) < stencilDepth_) clips_.push_back(QPainterPath());
    stencilDepth_ += 1;
    pending_ = QPainterPath();
    pending_.setFillRule(Qt::WindingFill);
    capturing_ = true;
}

void RasterRenderer::bindStencil() {
    if (!capturing_) return;
    capturing_ = false;
    QPainterPath clip = pending_;
    if (!clips_.empty()) clip = clips_.back().intersected(clip);
    clips_.push_back(clip);
}

void RasterRenderer::popStencil() {
    if (stencilDepth_ <= 0) return;
    capturing_ = false;
    stencilDepth_ -= 1;
    while (int(clips_.size()) > stencilDepth_) clips_.pop_back();
}

void RasterRenderer::scissor(int x, int y, int width, int height) {
    scissored_ = true;
    const int h = target_ ? target_->height() : 0;
    scissor_ = QRect(x, h - (y + height), std::max(width, 0), std::max(height, 0));
}

void RasterRenderer::endScissor() {
    scissored_ = false;
    if (painter_) painter_->setClipping(false);
    appliedClips_ = -1;
}

void RasterRenderer::beginFrame(Drawable*) {
    painter_.reset();
    clearStencil();
    if (!target_ || target_->isNull()) return;
    painter_ = std::make_unique<QPainter>(target_);
    applyClip();
}

void RasterRenderer::endFrame() { painter_.reset(); }

void RasterRenderer::clear(const Color& c) {
    if (!painter_) return;
    painter_->setCompositionMode(QPainter::CompositionMode_Source);
    painter_->setOpacity(1);
    painter_->fillRect(target_->rect(), QColor::fromRgbF(c.r, c.g, c.b, c.a));
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void RasterRenderer::applyClip() {
    const int depth = capturing_ ? int(clips_.size()) : std::min<int>(stencilDepth_, clips_.size());
    if (depth == appliedClips_) return;
    appliedClips_ = depth;
    painter_->resetTransform();
    if (depth == 0 && !scissored_) {
        painter_->setClipping(false);
        return;
    }
    if (scissored_)
        painter_->setClipRect(scissor_);
    else
        painter_->setClipRect(target_->rect());
    if (depth > 0) painter_->setClipPath(clips_[size_t(depth - 1)], Qt::IntersectClip);
}

void RasterRenderer::drawTexture(const Texture& texture, const Frame& tex, const Frame& dest) {
    const Bitmap* px = texture.pixels();
    if (!painter_ || !px || px->width() <= 0 || px->height() <= 0) return;
    const Matrix4 m = projection_.mul(modelView_.back());
    const float* a = m.array();
    const double hw = target_->width() * 0.5, hh = target_->height() * 0.5;
    // Local (x, y, 0, 1) to clip coordinates, the perspective division and
    // the viewport with y down, as one projective map of the plane.
    const QTransform toScreen(hw * (a[0] + a[3]), hh * (a[3] - a[1]), a[3],  //
                              hw * (a[4] + a[7]), hh * (a[7] - a[5]), a[7],  //
                              hw * (a[12] + a[15]), hh * (a[15] - a[13]), a[15]);
    // A quad with a corner behind the eye is not drawn (it is seen edge-on or cut).
    const double xs[2] = {dest.x, dest.x + dest.width}, ys[2] = {dest.y, dest.y + dest.height};
    QPolygonF corners;
    for (int i : {0, 1, 3, 2}) {
        const double x = xs[i & 1], y = ys[i >> 1];
        if (!(a[3] * x + a[7] * y + a[15] > 1e-6)) return;
        corners << toScreen.map(QPointF(x, y));
    }
    if (capturing_) pending_.addPolygon(corners), pending_.closeSubpath();
    if (colourOff_ || opacity_ <= 0) return;

    // Texels of the part tex, and how many screen pixels each covers along
    // the more minified axis.
    const double W = px->width(), H = px->height();
    const double u0 = tex.x0() * W, u1 = tex.x1() * W, v0 = tex.y0() * H, v1 = tex.y1() * H;
    if (u0 == u1 || v0 == v1) return;
    const QPointF du = corners[1] - corners[0], dv = corners[3] - corners[0];
    const double perTexel = std::min(std::hypot(du.x(), du.y()) / std::abs(u1 - u0),
                                     std::hypot(dv.x(), dv.y()) / std::abs(v1 - v0));
    int k = 0;
    if (perTexel > 0 && perTexel < kHalveBelow)
        k = std::max(0, int(std::floor(std::log2(1.0 / perTexel))));
    const QImage& image = level(texture, k);
    const double kx = image.width() / W, ky = image.height() / H;

    // Level pixel (u, v), v down from the top row, to local coordinates.
    const double sx = dest.width / ((u1 - u0) * kx), sy = dest.height / ((v1 - v0) * ky);
    const QTransform toLocal(sx, 0, 0, 0, -sy, 0, dest.x - u0 * kx * sx,
                             dest.y + dest.height + v0 * ky * sy, 1);
    const QRectF part(std::min(u0, u1) * kx, std::min(v0, v1) * ky, std::abs(u1 - u0) * kx,
                      std::abs(v1 - v0) * ky);
    applyClip();
    painter_->setOpacity(opacity_);
    if (fastPaths_) {
        const double w[4] = {a[3] * xs[0] + a[7] * ys[0] + a[15], a[3] * xs[1] + a[7] * ys[0] + a[15],
                             a[3] * xs[0] + a[7] * ys[1] + a[15], a[3] * xs[1] + a[7] * ys[1] + a[15]};
        if (std::optional<QTransform> flat = affineOf(toScreen, w)) {
            drawAffine(image, part, toLocal * *flat);
            return;
        }
    }
    painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    painter_->setTransform(toLocal * toScreen);
    painter_->drawImage(part, image, part);
}

std::optional<QTransform> RasterRenderer::affineOf(const QTransform& projective, const double w[4]) {
    // A quad whose corners all lie at the same depth from the eye (facing it
    // squarely, as every unturned image does) divides every point by the same
    // w: the map is affine. Qt's raster engine draws affine maps several times
    // faster than projective ones, which divide at every pixel. A difference of
    // a millionth moves no pixel of any window by more than a hundredth.
    const double w0 = w[0];
    for (int i = 1; i < 4; ++i)
        if (std::abs(w[i] - w0) > 1e-6 * std::abs(w0)) return std::nullopt;
    const double k = 1.0 / w0;
    return QTransform(projective.m11() * k, projective.m12() * k, 0, projective.m21() * k,
                      projective.m22() * k, 0, projective.m31() * k, projective.m32() * k, 1);
}

void RasterRenderer::drawAffine(const QImage& image, const QRectF& part, QTransform t) {
    // At one screen pixel per texel, unturned and at whole pixels (no texel
    // of the quad more than a 32nd of a pixel off), filtering would average
    // each pixel with little but itself: the texels are copied as they are.
    // A camera whose unit is a screen pixel maps to a scale of 1 within a few
    // millionths, so a frame's texels may sit that little off.
    constexpr double kOff = 1.0 / 32;
    const auto whole = [](double v) { return std::abs(v - std::round(v)) <= kOff; };
    const bool copy = std::abs(t.m12()) * part.height() <= kOff &&
                      std::abs(t.m21()) * part.width() <= kOff &&
                      std::abs(t.m11() - 1) * part.width() <= kOff &&
                      std::abs(t.m22() - 1) * part.height() <= kOff && whole(part.x()) &&
                      whole(part.y()) && whole(part.width()) && whole(part.height()) &&
                      whole(t.dx()) && whole(t.dy());
    if (copy) {
        t = QTransform::fromTranslate(std::round(t.dx()), std::round(t.dy()));
        painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    } else {
        painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter_->setTransform(t);
    painter_->drawImage(part, image, part);
}

Scene* createRasterScene(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    // Even sizes, as an offscreen GL drawable has.
    Drawable* drawable = Drawable::createSized(width, height);
    auto* context =
        new Context(std::make_unique<RasterRenderer>(drawable->width(), drawable->height()));
    context->makeCurrent();
    return Scene::createWith(context, drawable);
}

const QImage* rasterImage(const Scene* scene) {
    auto* r = scene ? dynamic_cast<RasterRenderer*>(scene->context()->renderer()) : nullptr;
    return r ? r->target() : nullptr;
}

}  // namespace orra
