#pragma once

namespace orra {

// What an image source knows about one of its images without decoding it.
struct ImageProperties {
    // The upright pixel size (after the EXIF orientation is applied).
    int pixelWidth = 0;
    int pixelHeight = 0;

    // GIF frames: present when the frame has a Graphic Control Extension.
    // Delays are in seconds; the clamped delay is what browsers play (0.1 s
    // for stored delays below 0.02 s), the unclamped one what the file says.
    bool hasGIFDictionary = false;
    bool hasGIFUnclampedDelayTime = false;
    double gifUnclampedDelayTime = 0;
    bool hasGIFDelayTime = false;
    double gifDelayTime = 0;

    // Other animated formats (WebP): the decoder's delay for this frame.
    bool hasFrameDelay = false;
    double frameDelay = 0;
};

}  // namespace orra
