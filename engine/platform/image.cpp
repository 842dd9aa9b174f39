/*
 * Image wraps one QImage and an optional colour lookup table behind a private Impl. Instances come
 * only from the two factories, which share pixels with a QImage rather than copying them, and
 * bitmapPixels is the one place the pixels change in place.
 */
#include "engine/platform/image.h"

#include <QImage>

#include "engine/platform/color_lut.h"

namespace orra {

struct Image::Impl {
    QImage img;
    std::shared_ptr<const ColorLut> lut;
};

Image::Image() : d_(std::make_unique<Impl>()) {}
Image::~Image() = default;

int Image::width() const { return d_->img.width(); }
int Image::height() const { return d_->img.height(); }
const QImage& Image::qimage() const { return d_->img; }

const std::shared_ptr<const ColorLut>& Image::colorLut() const { return d_->lut; }
void Image::colorLut(std::shared_ptr<const ColorLut> lut) { d_->lut = std::move(lut); }

char* Image::bitmapPixels() {
    QImage& img = d_->img;
    // RGB32 keeps 0xff in its alpha byte, so its bytes are already opaque
    // premultiplied BGRA.
    if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32_Premultiplied)
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Rows must be packed at width times 4 bytes, and a failed conversion keeps the old format;
    // both cases give null rather than pixels in another layout.
    if (img.isNull() || img.bytesPerLine() != qsizetype(img.width()) * 4) return nullptr;
    if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    // The non-const bits() detaches shared data, so writes never reach other copies of the QImage.
    return reinterpret_cast<char*>(img.bits());
}

Image* Image::createWithPixels(const char* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return nullptr;
    return createWithQImage(QImage(reinterpret_cast<const uchar*>(pixels), width, height,
                                   qsizetype(width) * 4, QImage::Format_ARGB32_Premultiplied));
}

Image* Image::createWithQImage(const QImage& img) {
    if (img.isNull()) return nullptr;
    auto* image = new Image();
    image->d_->img = img;
    return image;
}

}  // namespace orra
