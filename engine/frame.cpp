/*
 * Compares rectangles exactly and intersects them, working in double on spans whose sizes are made
 * non-negative first.
 */
#include "engine/frame.h"

#include <algorithm>

namespace orra {

bool Frame::equals(const Frame& f) const {
    return x == f.x && y == f.y && width == f.width && height == f.height;
}

Frame Frame::intersect(const Frame& f) const {
    struct Span {
        double x0, y0, x1, y1;
    };
    auto span = [](const Frame& r) {
        double x0 = r.x, y0 = r.y, w = r.width, h = r.height;
        // A negative width extends to the left: x 10 with width -4 becomes the span 6 to 10.
        if (w < 0) {
            x0 += w;
            w = -w;
        }
        if (h < 0) {
            y0 += h;
            h = -h;
        }
        return Span{x0, y0, x0 + w, y0 + h};
    };
    Span a = span(*this), b = span(f);
    double x0 = std::max(a.x0, b.x0), y0 = std::max(a.y0, b.y0);
    double x1 = std::min(a.x1, b.x1), y1 = std::min(a.y1, b.y1);
    // Frames that only touch along an edge count as not overlapping and give the empty Frame().
    if (x1 <= x0 || y1 <= y0) return Frame();
    return Frame(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                 static_cast<float>(y1 - y0));
}

}  // namespace orra
