#include "engine/platform/drawing_context.h"

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <cstring>

#include "engine/platform/image.h"

namespace orra {

struct DrawingContext::Impl {
    QImage target;  // wraps the caller's memory, never reallocates it
    QTransform transform;
    BlendMode mode = BlendMode::Normal;
};

DrawingContext::DrawingContext() : d_(std::make_unique<Impl>()) {}
DrawingContext::~DrawingContext() = default;

DrawingContext* DrawingContext::create(void* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return nullptr;
    // ARGB32_Premultiplied is 0xAARRGGBB per pixel: on little-endian machines
    // the bytes are B, G, R, A in memory, exactly the bitmap layout.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the BGRA layout assumes a little-endian host");
    QImage target(static_cast<uchar*>(pixels), width, height, qsizetype(width) * 4,
                  QImage::Format_ARGB32_Premultiplied);
    if (target.isNull()) return nullptr;
    auto* ctx = new DrawingContext();
    ctx->d_->target = target;
    return ctx;
}

int DrawingContext::width() const { return d_->target.width(); }
int DrawingContext::height() const { return d_->target.height(); }

void DrawingContext::blendMode(BlendMode mode) { d_->mode = mode; }
DrawingContext::BlendMode DrawingContext::blendMode() const { return d_->mode; }
void DrawingContext::translate(float dx, float dy) { d_->transform.translate(dx, dy); }
void DrawingContext::scale(float sx, float sy) { d_->transform.scale(sx, sy); }
QImage& DrawingContext::qimage() { return d_->target; }
QTransform DrawingContext::qtransform() const { return d_->transform; }

void DrawingContext::clear() {
    std::memset(d_->target.bits(), 0, size_t(d_->target.sizeInBytes()));
}

void DrawingContext::drawImage(const Image* image, float x, float y, float width, float height) {
    if (!image) return;
    const QImage& src = image->qimage();
    const QRectF dest(x, y, width, height);
    // Copying at the same size with no transform is a plain row copy; QPainter
    // would convert and blend pixel by pixel for the same result.
    if (d_->mode == BlendMode::Copy && d_->transform.isIdentity() && x == 0 && y == 0 &&
        int(width) == d_->target.width() && int(height) == d_->target.height() &&
        src.width() == d_->target.width() && src.height() == d_->target.height()) {
        QImage converted = src.format() == QImage::Format_ARGB32_Premultiplied
                               ? src
                               : src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const size_t row = size_t(d_->target.width()) * 4u;
        for (int r = 0; r < d_->target.height(); ++r)
            std::memcpy(d_->target.scanLine(r), converted.constScanLine(r), row);
        return;
    }
    // Filtering only where pixels are resampled: a same-size draw, flipped
    // or not, stays exact.
    const QTransform& t = d_->transform;
    const bool oneToOne = !t.isRotating() && std::abs(t.m11()) == 1 && std::abs(t.m22()) == 1 &&
                          width == float(src.width()) && height == float(src.height());
    QPainter painter(&d_->target);
    painter.setTransform(t);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !oneToOne);
    if (d_->mode == BlendMode::Copy) painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(dest, src);
}

Image* DrawingContext::createImage() const { return Image::createWithQImage(d_->target.copy()); }

}  // namespace orra
