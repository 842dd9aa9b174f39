#pragma once

// The header of a HEIF, AVIF or JPEG XL file as their decoders read it, for
// readers of metadata that need no pixels (and no Qt). See format_decoder.h.

#include <cstddef>
#include <string>

namespace orra {

// An EXIF payload as HEIF, AVIF and JPEG XL store it (a 4-byte offset to the
// TIFF header, which may follow an "Exif\0\0" prefix), from the TIFF header on;
// empty when no TIFF header is found where the offset or the prefix say.
std::string exifFromPayload(const unsigned char* bytes, size_t size);

// Whether the bytes start like a HEIF, AVIF or JPEG XL file (the first 256
// bytes are enough to tell).
bool isFormatHeader(const unsigned char* bytes, size_t size);

// What the header of a HEIF, AVIF or JPEG XL file says, for metadata readers:
// the format ("heif", "avif", "jxl"), the upright size and the EXIF block
// (see FormatDecoder::exif). False when the bytes are none of these formats or
// the file is unusable or larger than the image source's largest caps
// (ImageSource::kMaxSide, kMaxBytes). No pixels are decoded.
struct FormatHeader {
    std::string format;
    int width = 0, height = 0;
    std::string exif;
};
bool readFormatHeader(const unsigned char* bytes, size_t size, FormatHeader* out);

}  // namespace orra
