#include "engine/platform/image.h"

#include <QImage>

namespace orra {

struct Image::Impl {
    QImage img;
};

Image::Image() : d_(std::make_unique<Impl>()) {}
Image::~Image() = default;

int Image::width() const { return d_->img.width(); }
int Image::height() const { return d_->img.height(); }
const QImage& Image::qimage() const { return d_->img; }

Image* Image::createWithQImage(const QImage& img) {
    if (img.isNull()) return nullptr;
    auto* image = new Image();
    image->d_->img = img;
    return image;
}

}  // namespace orra
