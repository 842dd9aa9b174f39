#include "thumbs/exif_preview.h"

#include <cstdint>
#include <cstring>

namespace thumbs {

namespace {

// A TIFF structure inside the APP1 segment, read with bounds checks; every
// offset is relative to its start.
struct Tiff {
    const unsigned char* p;
    size_t size;
    bool little;

    bool u16(size_t at, uint32_t* v) const {
        if (at > size || size - at < 2) return false;
        *v = little ? uint32_t(p[at] | p[at + 1] << 8) : uint32_t(p[at] << 8 | p[at + 1]);
        return true;
    }
    bool u32(size_t at, uint32_t* v) const {
        if (at > size || size - at < 4) return false;
        *v = little ? uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
                          uint32_t(p[at + 3]) << 24
                    : uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 |
                          uint32_t(p[at + 3]);
        return true;
    }
    // The value of a SHORT or LONG entry (its first value, held in the entry).
    bool value(size_t entry, uint32_t* v) const {
        uint32_t type = 0;
        if (!u16(entry + 2, &type)) return false;
        if (type == 3) return u16(entry + 8, v);
        if (type == 4) return u32(entry + 8, v);
        return false;
    }
};

// Reads one IFD: the tags it is asked for and the offset of the next IFD.
bool readIfd(const Tiff& t, uint32_t at, uint32_t* orientation, uint32_t* jpegOffset, uint32_t* jpegLength,
             uint32_t* next) {
    uint32_t count = 0;
    if (!t.u16(at, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = size_t(at) + 2 + size_t(i) * 12;
        uint32_t tag = 0;
        if (!t.u16(entry, &tag)) return false;
        if (tag == 0x0112 && orientation) t.value(entry, orientation);
        if (tag == 0x0201 && jpegOffset) t.value(entry, jpegOffset);
        if (tag == 0x0202 && jpegLength) t.value(entry, jpegLength);
    }
    return t.u32(size_t(at) + 2 + size_t(count) * 12, next);
}

}  // namespace

bool findExifPreview(const unsigned char* data, size_t size, ExifPreview* out) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    size_t at = 2;
    // Markers before the image data; EXIF is in the first few.
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return false;
        unsigned marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // image data: no EXIF before it
        size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || length > size - at - 2) return false;
        const unsigned char* seg = data + at + 4;
        size_t segSize = length - 2;
        if (marker == 0xE1 && segSize > 6 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
            Tiff t{seg + 6, segSize - 6, false};
            if (t.size < 8) return false;
            if (t.p[0] == 'I' && t.p[1] == 'I')
                t.little = true;
            else if (!(t.p[0] == 'M' && t.p[1] == 'M'))
                return false;
            uint32_t ifd0 = 0, ifd1 = 0, orientation = 1, offset = 0, len = 0, next = 0;
            if (!t.u32(4, &ifd0) || !readIfd(t, ifd0, &orientation, nullptr, nullptr, &ifd1)) return false;
            if (ifd1 == 0 || ifd1 == ifd0 || !readIfd(t, ifd1, nullptr, &offset, &len, &next)) return false;
            if (len < 4 || offset >= t.size || len > t.size - offset) return false;
            if (t.p[offset] != 0xFF || t.p[offset + 1] != 0xD8) return false;
            out->data = t.p + offset;
            out->size = len;
            out->orientation = orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
            return true;
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace thumbs
