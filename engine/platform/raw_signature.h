#pragma once

#include <cstddef>
#include <string_view>

namespace orra {

// Which files go to the camera RAW decoder. Most RAW formats are TIFF files
// underneath; some say what they are in their first bytes (Canon CR2 and CR3,
// Fujifilm RAF, Olympus ORF, Panasonic RW2, and DNG through its version tag),
// the others (Nikon NEF, Sony ARW, Pentax PEF) only through their name.
namespace raw_signature {

// Whether the bytes are one of the RAW formats that name themselves.
bool recognises(const unsigned char* bytes, size_t size);

// Whether the bytes start like a TIFF file (either byte order).
bool isTiff(const unsigned char* bytes, size_t size);

// Whether a file of this extension (lower case, without the dot) is named as
// a camera RAW file: "dng", "cr2", "cr3", "nef", "arw", "raf", "orf", "rw2",
// "pef".
bool isRawExtension(std::string_view extension);

}  // namespace raw_signature

}  // namespace orra
