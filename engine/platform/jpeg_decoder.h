#pragma once

#include <atomic>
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

    // What a decode may do besides decoding the whole image.
    struct Options {
        // When both are above 0: decode at the smallest DCT scale (n/8) at which
        // the image still covers its fit within minWidth x minHeight (before
        // any EXIF turn, so pass the box in stored orientation).
        int minWidth = 0;
        int minHeight = 0;
        // Checked between row batches; once set the decode stops as Failed.
        const std::atomic<bool>* cancelled = nullptr;
        // When set, receives whether the data ended before the image did: a
        // decoded file cut short holds its first part and grey below it.
        bool* endedEarly = nullptr;
    };

    // Decodes size bytes at data into *out (Format_RGB32, whose bytes are
    // B, G, R, 0xff), refusing images whose pixels exceed maxBytes. A file cut
    // short decodes what is there, the rest filled in grey, as browsers show it.
    static Result decode(const unsigned char* data, size_t size, long long maxBytes, QImage* out);
    static Result decode(const unsigned char* data, size_t size, long long maxBytes, QImage* out,
                         const Options& options);
    // The DCT scale numerator (of 8) decode() picks for an image of w x h
    // fitted within boxW x boxH: the smallest that still covers the fit.
    static int scaleFor(int w, int h, int boxW, int boxH);
};

}  // namespace orra
