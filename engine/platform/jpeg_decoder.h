#pragma once

#include <cstddef>

class QImage;

namespace orra {

// Decodes baseline and progressive JPEGs (grey, YCbCr or RGB) with libjpeg
// straight into opaque premultiplied BGRA rows, skipping the generic reader's
// per-row conversions. CMYK and other colour spaces are left to the generic
// reader. Any thread.
class JpegDecoder {
public:
    enum class Result {
        Decoded,
        Unsupported,  // not for this decoder: use the generic reader
        Failed,       // corrupt data or too large
    };

    // Decodes size bytes at data into *out (Format_RGB32, whose bytes are
    // B, G, R, 0xff), refusing images whose pixels exceed maxBytes. A file cut
    // short decodes what is there, the rest filled in grey, as browsers show it.
    static Result decode(const unsigned char* data, size_t size, long long maxBytes, QImage* out);
};

}  // namespace orra
