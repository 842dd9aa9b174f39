#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine/platform/color_info.h"

class QImage;

namespace orra {

struct ColorLut;

// Colour management with lcms2: converts decoded pixels from the colour space
// their file describes to the display's, which is sRGB unless displayProfile()
// names another. Untagged images are taken as sRGB (left as they are on an
// sRGB display). Transforms and lookup tables are made once per source
// description and kept (ICC profiles known by a hash of their bytes), so the
// frames and files that share a profile share one; the caches hold a few tens
// of MiB at most, the least recently used dropped first. Any thread, several
// at once.
class ColorManager {
public:
    // The lattice size of displayLut's tables.
    static constexpr int kLutSize = 33;

    // The display's ICC profile (as stored); empty, unreadable or non-RGB
    // bytes make the display sRGB (the unusable ones with a warning line).
    // Images converted afterwards target it.
    static void displayProfile(const std::string& icc);
    // The display's profile; empty when it is sRGB.
    static std::string displayProfile();

    // The conversion of the description's RGB values to the display's as a
    // lookup table, for converting 8-bit pixels while drawing them. Null when
    // they need no conversion, or when the description is no usable RGB
    // description (grey, CMYK or broken profiles: toDisplay handles those).
    //
    // Here and below, toSrgb targets sRGB instead of the display's profile:
    // for pictures made for other screens (exported videos).
    static std::shared_ptr<const ColorLut> displayLut(const ColorInfo& color, bool toSrgb = false);

    // The colour description in the header of encoded JPEG (the APP2
    // ICC_PROFILE segments joined in order), PNG (iCCP, sRGB, gAMA, cHRM) or
    // WebP (ICCP) bytes; an empty description for other bytes.
    static ColorInfo embeddedColor(const unsigned char* bytes, size_t size);

    // img converted to the display's colour space: 8-bit sources keep their
    // format, 16-bit ones (Format_RGBA64 and its kin) are converted from their
    // full precision into Format_ARGB32. img is returned as it is when it needs
    // no conversion, or when the description cannot be used (a malformed or
    // hostile profile, one for another colour model): then one warning line
    // is written on standard error, unless *warned is already true, and *warned is set.
    static QImage toDisplay(QImage img, const ColorInfo& color, bool* warned, bool toSrgb = false);

    // Whether the description is an ICC profile for CMYK ink.
    static bool isCmykProfile(const ColorInfo& color);
    // Converts w x h CMYK pixels (4 bytes each, rows packed; Adobe's inverted
    // values when inverted) through the description's CMYK profile into
    // *out, Format_RGB32. False when the profile is unusable.
    static bool cmykToDisplay(const unsigned char* cmyk, int w, int h, bool inverted,
                              const ColorInfo& color, QImage* out, bool toSrgb = false);

    // Whether the description leaves the pixels as they are on an sRGB display.
    static bool isDisplaySpace(const ColorInfo& color, bool toSrgb = false);
};

}  // namespace orra
