#pragma once

namespace orra {

// r, g, b, a in 0...1; never clamped.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;

    Color() = default;
    Color(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}

    float* array() { return &r; }
    const float* array() const { return &r; }

    bool operator==(const Color&) const = default;
};

static_assert(sizeof(Color) == 16);

}  // namespace orra
