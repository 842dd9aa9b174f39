// The image parsers of our own: the GIF frame-delay scanner, the WebP frame
// scanner and the libjpeg-based JPEG decoder (header, EXIF orientation and
// rows), each on the same bytes.
#include <QImage>
#include <cstddef>
#include <cstdint>

#include "engine/platform/gif_scanner.h"
#include "engine/platform/jpeg_decoder.h"
#include "engine/platform/webp_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orra::GifScanner gif;
    if (gif.scan(data, size)) {
        for (const auto& frame : gif.frames()) {
            orra::GifScanner::unclampedDelay(frame);
            orra::GifScanner::clampedDelay(frame);
        }
    }
    orra::WebpScanner webp;
    webp.scan(data, size);
    // A small pixel budget: a header may claim any size.
    QImage image;
    orra::JpegDecoder::decode(data, size, 16LL << 20, &image);
    return 0;
}
