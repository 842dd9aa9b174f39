/*
 * ImageDestination holds a QSaveFile opened at creation and the one image to write. finalize
 * encodes that image as PNG into the temporary file and commits it, so the target changes only on
 * success.
 */
#include "engine/platform/image_destination.h"

#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include "engine/platform/image.h"

namespace orra {

struct ImageDestination::Impl {
    QSaveFile file;  // written to a temporary file, renamed on commit
    QImage image;
};

ImageDestination::ImageDestination() : d_(std::make_unique<Impl>()) {}
ImageDestination::~ImageDestination() = default;

ImageDestination* ImageDestination::createPNGWithFile(const char* path) {
    if (!path || !*path) return nullptr;
    auto* dst = new ImageDestination();
    dst->d_->file.setFileName(QString::fromUtf8(path));
    if (!dst->d_->file.open(QIODevice::WriteOnly)) {
        delete dst;
        return nullptr;
    }
    return dst;
}

void ImageDestination::addImage(const Image* image) {
    if (image) d_->image = image->qimage();
}

bool ImageDestination::finalize() {
    // commit closes the file, so a second call to finalize returns false.
    if (d_->image.isNull() || !d_->file.isOpen()) return false;
    QImageWriter writer(&d_->file, "png");
    if (!writer.write(d_->image)) {
        // Discards the temporary file; any existing file at the path stays as it was.
        d_->file.cancelWriting();
        return false;
    }
    return d_->file.commit();
}

}  // namespace orra
