#pragma once

// Box edges in points, stored in the order top, left, bottom, right.
struct IEdges {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    bool operator==(const IEdges&) const = default;
};
