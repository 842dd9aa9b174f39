#pragma once

#include <QImage>
#include <atomic>
#include <memory>
#include <string>

namespace thumbs {

struct MadeThumbnail {
    QImage image;           // fitted within pixels x pixels, upright, sRGB; null on failure
    std::string error;      // why not, for the user, when image is null and not cancelled
    bool cancelled = false; // the flag stopped it: neither a thumbnail nor a failure
};

// Makes a thumbnail of the image file at path, fitted within pixels x pixels
// (never enlarged), from the cheapest source that covers that size: a JPEG's
// embedded EXIF preview, else a decode at reduced size (JPEG DCT scaling, the
// other decoders' own downscaling) that a smooth scale then fits exactly.
// The decoders' caps bound its memory. Any thread; cancel may be null.
MadeThumbnail makeThumbnail(const std::string& path, int pixels,
                            const std::shared_ptr<const std::atomic<bool>>& cancel);

// The size of w x h fitted within a box of pixels a side, never enlarged;
// at least 1 x 1.
QSize fittedSize(int w, int h, int pixels);

}  // namespace thumbs
