/*
 * Converts premultiplied B, G, R, A pixels in place through an n × n × n colour table. Each
 * visible pixel is unpremultiplied, the eight table entries around it are blended with trilinear
 * weights, and the result is premultiplied again. Transparent pixels are skipped, and a pixel
 * equal to the previous one copies that pixel's result.
 */
#include "engine/util/lut_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/platform/color_lut.h"

namespace orra {

void convertThroughLut(char* pixels, int width, int height, long stride, const ColorLut& lut) {
    const int n = lut.size;
    // Too small a side or too few values for n³ triples leaves the pixels untouched, so every
    // index computed below stays inside rgb.
    if (n < 2 || lut.rgb.size() < size_t(n) * n * n * 3) return;
    const uint16_t* table = lut.rgb.data();
    const float last = float(n - 1);
    // Photos repeat colours along their rows: the last result is reused.
    uint32_t lastIn = 0, lastOut = 0;
    bool haveLast = false;
    for (int row = 0; row < height; ++row) {
        auto* p = reinterpret_cast<uint8_t*>(pixels + row * stride);
        for (int i = 0; i < width; ++i, p += 4) {
            const uint8_t a = p[3];
            if (a == 0) continue;
            uint32_t in;
            std::memcpy(&in, p, 4);
            if (haveLast && in == lastIn) {
                std::memcpy(p, &lastOut, 4);
                continue;
            }
            // B, G, R, A bytes; unpremultiplied to 0...1.
            const float inv = 1.0f / float(a);
            float c[3] = {std::min(p[2] * inv, 1.0f), std::min(p[1] * inv, 1.0f),
                          std::min(p[0] * inv, 1.0f)};
            int i0[3];
            float f[3];
            for (int k = 0; k < 3; ++k) {
                const float x = c[k] * last;
                // Capping at n - 2 keeps corner i0 + 1 inside the table: with n = 17, a channel at
                // 1.0 gives x = 16, i0 = 15 and f = 1, so all weight lands on entry 16.
                i0[k] = std::min(int(x), n - 2);
                f[k] = x - float(i0[k]);
            }
            float out[3] = {0, 0, 0};
            for (int corner = 0; corner < 8; ++corner) {
                const int dr = corner & 1, dg = (corner >> 1) & 1, db = corner >> 2;
                const float w =
                    (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
                if (w == 0) continue;
                const size_t at =
                    ((size_t(i0[2] + db) * n + size_t(i0[1] + dg)) * n + size_t(i0[0] + dr)) * 3;
                for (int k = 0; k < 3; ++k) out[k] += w * float(table[at + k]);
            }
            // Table values span 0...65535. Scaling by a/65535 and clamping to a gives bytes that
            // are valid premultiplied by alpha.
            const float scale = float(a) / 65535.0f;
            p[2] = uint8_t(std::lround(std::clamp(out[0] * scale, 0.0f, float(a))));
            p[1] = uint8_t(std::lround(std::clamp(out[1] * scale, 0.0f, float(a))));
            p[0] = uint8_t(std::lround(std::clamp(out[2] * scale, 0.0f, float(a))));
            lastIn = in;
            std::memcpy(&lastOut, p, 4);
            haveLast = true;
        }
    }
}

}  // namespace orra
