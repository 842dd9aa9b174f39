#pragma once

#include <cstdint>
#include <vector>

namespace orra {

// A colour conversion as a lookup table for drawing: size x size x size
// entries over the cube of source red, green and blue (0...1, the entries at
// i / (size - 1)), each the display's red, green and blue as 16-bit values.
// Red varies fastest, then green, then blue: the layout of a 3-D texture
// whose s, t and r coordinates are red, green and blue. Immutable once made;
// shared by every image of the same colour description.
struct ColorLut {
    int size = 0;
    std::vector<uint16_t> rgb;  // size^3 RGB triples
};

}  // namespace orra
