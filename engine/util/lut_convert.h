#pragma once

namespace orra {

struct ColorLut;

// Converts width x height premultiplied B, G, R, A pixels (rows stride bytes
// apart) in place through lut, as the GL
// draws them through the table: each colour unpremultiplied, looked up with
// trilinear interpolation between the table's entries, premultiplied again;
// alpha kept. For drawing without a shader.
void convertThroughLut(char* pixels, int width, int height, long stride, const ColorLut& lut);

}  // namespace orra
