#pragma once

#include <cstddef>

namespace thumbs {

// The small JPEG that cameras embed in a photo's EXIF block (IFD1), found
// without decoding anything: a pointer into data and its length, plus the
// photo's EXIF orientation (1...8; 1 when absent), which the preview shares.
struct ExifPreview {
    const unsigned char* data = nullptr;
    size_t size = 0;
    int orientation = 1;
};

// Finds the preview in the JPEG file held by data; false when the file has no
// EXIF block, no preview or a malformed one. Reads only inside data.
bool findExifPreview(const unsigned char* data, size_t size, ExifPreview* out);

}  // namespace thumbs
