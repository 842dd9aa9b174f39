/*
 * Wraps a QImage as a sprite through three engine objects in turn (platform image, image source,
 * sprite), returning null at the first step that yields nothing, and sizes the sprite in points.
 */
#include "stage/image_to_sprite.h"

#include <QImage>
#include <QSizeF>
#include <memory>

#include "engine/impl/image_sprite.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"

namespace mosa {

orra::ImageSprite* imageToSprite(const QImage& image) {
    if (image.isNull()) return nullptr;
    std::unique_ptr<orra::Image> platformImage(orra::Image::createWithQImage(image));
    if (!platformImage) return nullptr;
    orra::ImageSource* source = orra::ImageSource::createWithImage(platformImage.get());
    if (!source) return nullptr;
    orra::ImageSprite* sprite = orra::ImageSprite::createWithCGImageSource(source);
    if (!sprite) return nullptr;
    // The size in points, which differs from the pixel size on a scaled image.
    QSizeF points = image.deviceIndependentSize();
    // Example: a 200 x 100 pixel image at device pixel ratio 2 gives a 100 x 50 sprite.
    sprite->width(static_cast<float>(points.width()));
    sprite->height(static_cast<float>(points.height()));
    return sprite;
}

}  // namespace mosa
