/*
 * Decides which QImage layouts are sent as they are, converts all others to 32-bit RGB with or
 * without alpha, and computes unpadded row sizes for the sent layouts.
 */
#include "decoder/image_formats.h"

namespace mura::decoder {

bool isSendableFormat(QImage::Format format) {
    switch (format) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied:
        case QImage::Format_Grayscale8:
        case QImage::Format_RGB888: return true;
        default: return false;
    }
}

QImage sendableImage(const QImage& img) {
    if (isSendableFormat(img.format())) return img;
    return img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32
                                                     : QImage::Format_RGB32);
}

// Bytes per pixel are 1 for Grayscale8, 3 for RGB888 and 4 otherwise: RGB888 at width 100 gives
// 300, computed in long long against int overflow.
long long rowBytes(QImage::Format format, int width) {
    const int depth = format == QImage::Format_Grayscale8 ? 1
                      : format == QImage::Format_RGB888   ? 3
                                                          : 4;
    return static_cast<long long>(width) * depth;
}

}  // namespace mura::decoder
