#pragma once
// Comparing a read-back pixel with the colour it should show, channel by channel
// (alpha ignored): rendering, scaling and colour management move each channel a
// little, so tests compare within a tolerance.

#include <QColor>
#include <QRgb>
#include <cstdlib>

namespace testsupport {

inline bool near(QRgb p, int r, int g, int b, int tolerance) {
    return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance &&
           std::abs(qBlue(p) - b) <= tolerance;
}

inline bool near(QRgb p, QColor c, int tolerance = 40) {
    return near(p, c.red(), c.green(), c.blue(), tolerance);
}

}  // namespace testsupport
