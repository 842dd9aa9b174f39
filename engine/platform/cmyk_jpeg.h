#pragma once

#include <cstddef>

#include "engine/platform/color_info.h"

class QImage;

namespace orra {

// CMYK (and YCCK) JPEGs with an embedded CMYK profile: libjpeg decodes the
// ink values and lcms2 converts them through the profile to the display's
// colour space, into Format_RGB32. Adobe's inverted ink values are
// recognised by the Adobe marker. Any thread.
class CmykJpeg {
public:
    // Whether the description carries a CMYK profile.
    static bool hasCmykProfile(const ColorInfo& color);
    // False when the bytes are no CMYK JPEG, the image has more than maxBytes
    // of 32-bit pixels, or the profile is unusable. toSrgb: as
    // ColorManager's.
    static bool decode(const unsigned char* data, size_t size, long long maxBytes,
                       const ColorInfo& color, QImage* out, bool toSrgb = false);
};

}  // namespace orra
