// The image parsers of our own: the GIF frame-delay scanner, the WebP frame
// scanner, the libjpeg-based JPEG decoder (header, EXIF orientation and
// rows), the camera RAW signatures (a TIFF directory walk) and the EXIF
// payload of HEIF, AVIF and JPEG XL, each on the same bytes.
#include <QImage>
#include <cstddef>
#include <cstdint>

#include "engine/platform/format_header.h"
#include "engine/platform/gif_scanner.h"
#include "engine/platform/jpeg_decoder.h"
#include "engine/platform/raw_signature.h"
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
    orra::raw_signature::recognises(data, size);
    orra::exifFromPayload(data, size);
    return 0;
}
