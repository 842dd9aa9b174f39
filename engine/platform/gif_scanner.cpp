#include "engine/platform/gif_scanner.h"

#include <cstring>

namespace orra {

namespace {

// A bounds-checked cursor over the file's bytes.
struct Cursor {
    const uint8_t* p;
    size_t left;

    bool take(size_t n) {
        if (n > left) return false;
        p += n;
        left -= n;
        return true;
    }
    bool byte(uint8_t* out) {
        if (left == 0) return false;
        *out = *p;
        return take(1);
    }
    // Skips a chain of data sub-blocks up to and including its empty terminator.
    bool skipSubBlocks() {
        for (;;) {
            uint8_t len;
            if (!byte(&len)) return false;
            if (len == 0) return true;
            if (!take(len)) return false;
        }
    }
};

int le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace

bool GifScanner::scan(const uint8_t* data, size_t size) {
    frames_.clear();
    screenWidth_ = screenHeight_ = 0;
    if (!data || size < 13) return false;
    if (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0) return false;

    screenWidth_ = le16(data + 6);
    screenHeight_ = le16(data + 8);
    const uint8_t screenFlags = data[10];
    Cursor c{data + 13, size - 13};
    if ((screenFlags & 0x80) && !c.take(3u << ((screenFlags & 7) + 1))) return true;

    Frame pending;  // the control extension waiting for the next image
    for (;;) {
        uint8_t introducer;
        if (!c.byte(&introducer)) return true;
        if (introducer == 0x3B) return true;  // trailer
        if (introducer == 0x21) {             // extension
            uint8_t label;
            if (!c.byte(&label)) return true;
            if (label == 0xF9) {
                // Graphic Control Extension: size 4, flags, delay (2), transparent index.
                uint8_t len;
                if (!c.byte(&len)) return true;
                if (len >= 3 && c.left >= len) {
                    pending.hasControl = true;
                    pending.delayCentis = le16(c.p + 1);
                }
                if (!c.take(len) || !c.skipSubBlocks()) return true;
            } else if (!c.skipSubBlocks()) {
                return true;
            }
        } else if (introducer == 0x2C) {  // image descriptor
            if (c.left < 9) return true;
            const uint8_t flags = c.p[8];
            c.take(9);
            if ((flags & 0x80) && !c.take(3u << ((flags & 7) + 1))) return true;
            frames_.push_back(pending);
            pending = Frame();
            // LZW minimum code size, then the image data.
            if (!c.take(1) || !c.skipSubBlocks()) return true;
        } else {
            return true;  // garbage: stop at what is known
        }
    }
}

}  // namespace orra
