#pragma once

namespace orra {

// An axis-aligned rectangle: x, y, width, height.
struct Frame {
    float x = 0, y = 0, width = 0, height = 0;

    Frame() = default;
    Frame(float x, float y, float width, float height) : x(x), y(y), width(width), height(height) {}

    float left() const { return x; }
    float top() const { return y; }
    float right() const { return x + width; }
    float bottom() const { return y + height; }
    float x0() const { return x; }
    float y0() const { return y; }
    float x1() const { return x + width; }
    float y1() const { return y + height; }

    // Exact comparison, no tolerance.
    bool equals(const Frame& f) const;
    bool empty() const { return width == 0 || height == 0; }
    // The overlap of both frames (each normalised to non-negative size first);
    // Frame() when they do not overlap.
    Frame intersect(const Frame& f) const;
};

}  // namespace orra
