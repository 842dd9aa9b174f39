#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "viewer/metadata/image_metadata.h"

namespace metadata {

// Reads what the file at path says about itself: its name, folder, size and
// modification time from the file system, and from its header (with libexiv2)
// the pixel size, format, colour profile, EXIF, IPTC and XMP fields. Only the
// header is read, never the image data.
//
// Never throws and never fails as a whole: a file that cannot be read or
// parsed gives the fields the file system knows and says why in error. Files
// above kMaxFileBytes are not parsed. Any thread, any number at once.
ImageMetadata readMetadata(const std::string& path);

// The moment the photo was taken (EXIF DateTimeOriginal, else the date the
// image was digitised), in the seconds of exifDateSeconds(); none when the
// file holds no such date or cannot be read. Reads only the EXIF block. Any
// thread.
std::optional<std::int64_t> readDateTaken(const std::string& path);

// Files above this are not handed to the metadata parser: no photo's header
// comes near it, and a huge file of another kind is not worth the parse.
inline constexpr std::int64_t kMaxFileBytes = std::int64_t(4) << 30;

}  // namespace metadata
