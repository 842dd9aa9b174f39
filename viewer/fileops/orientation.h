#pragma once

#include <string>

#include "viewer/fileops/file_stamp.h"

namespace fileops {

// The EXIF Orientation values (1 upright ... 8) as the turn and mirror that
// bring the stored pixels upright, and back.
//
// A 2x2 integer matrix on pixel coordinates (x to the right, y downwards)
// taking the stored image to the one shown: {xx, xy, yx, yy} maps (x, y) to
// (xx*x + xy*y, yx*x + yy*y).
struct Turn {
    int xx = 1, xy = 0, yx = 0, yy = 1;
    Turn then(const Turn& after) const;  // this, followed by after
    bool operator==(const Turn&) const = default;
};
Turn turnOfOrientation(int orientation);  // 1..8; anything else is 1
int orientationOfTurn(const Turn& turn);  // 1..8; 0 for a matrix that is no such turn

// Whether the file is of a format whose orientation tag Mura writes (JPEG).
// error names the reason otherwise ("PNG files carry no orientation tag Mura
// can write.", an unreadable file, ...).
bool canWriteOrientation(const std::string& path, std::string* error);

// The orientation the file's EXIF names, 1 when it has none; 0 with error set
// when the file cannot be read.
int readOrientation(const std::string& path, std::string* error = nullptr);

// Sets the EXIF Orientation tag of a JPEG (and an XMP copy of it, when there
// is one) without touching its compressed image data, and writes the file
// atomically (see replaceContents). Only when path is still the file stamped
// as seen; before gets the file's bytes as they were, for an undo.
Result writeOrientation(const std::string& path, const FileStamp& seen, int orientation,
                        std::string* before);

}  // namespace fileops
