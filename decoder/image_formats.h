#pragma once

#include <QImage>

namespace mura::decoder {

// The pixel layouts a helper may answer with: those the decoders put out
// for display. Anything else is converted before it is sent, and the client
// refuses any other.
bool isSendableFormat(QImage::Format format);
// img in one of those layouts.
QImage sendableImage(const QImage& img);
// The bytes of one row of width pixels of a sendable format.
long long rowBytes(QImage::Format format, int width);

}  // namespace mura::decoder
