#pragma once

#include <cstdint>

// A rational time: value / timescale seconds (frame k of a 30 fps video is {k, 30}).
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 1;

    double seconds() const { return timescale > 0 ? double(value) / timescale : 0; }
    bool valid() const { return timescale > 0; }
};
