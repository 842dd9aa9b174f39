#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

// A QGuiApplication for the whole test binary, created on first use.
void ensureApp();

// Writes bytes to name inside dir; returns the full path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// The premultiplied pixel at (x, y) as (r, g, b, a) bytes, read straight from
// the image's memory (B, G, R, A order on little-endian).
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
Rgba pixelAt(const QImage& image, int x, int y);
// True when every channel is within tolerance.
bool near(Rgba a, Rgba b, int tolerance = 2);

// 100 x 100: red top-left quadrant, blue top-right, green bottom-left; the
// bottom-right quadrant is transparent except a half-transparent red square
// at (75, 75)-(100, 100).
QByteArray quadrantsSvg(bool withViewBox);

inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};
inline constexpr Rgba kGreen{0, 128, 0, 255};
inline constexpr Rgba kClear{0, 0, 0, 0};
inline constexpr Rgba kHalfRed{128, 0, 0, 128};
