#pragma once

#include <string>

namespace orra {

// How the numbers of decoded pixels map to colours, as the file describes it.
// Several descriptions may be present; an ICC profile wins over the others,
// coding-independent code points (ITU-T H.273, the nclx of HEIF and AVIF) over
// the PNG chunks. Nothing present means sRGB.
struct ColorInfo {
    std::string icc;  // an embedded ICC profile, as stored

    // H.273 colour primaries and transfer characteristics; -1 when absent.
    int cicpPrimaries = -1;
    int cicpTransfer = -1;

    // PNG: sRGB chunk, gAMA (the file gamma, e.g. 0.45455) and cHRM
    // (white, red, green, blue as x, y pairs).
    bool srgbChunk = false;
    double fileGamma = 0;
    bool hasChromaticities = false;
    double chromaticities[8] = {};

    bool tagged() const {
        return !icc.empty() || cicpPrimaries >= 0 || srgbChunk || fileGamma > 0 ||
               hasChromaticities;
    }
};

}  // namespace orra
