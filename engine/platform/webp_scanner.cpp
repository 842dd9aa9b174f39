/*
 * Walks the RIFF chunks of a WebP container, noting whether an ANIM chunk appears and collecting
 * the duration of each ANMF frame. scan clears the previous result first, so durations() holds
 * only what the last call found.
 */
#include "engine/platform/webp_scanner.h"

#include <cstring>

namespace orra {

namespace {

// Little-endian read of 1 to 4 bytes: with bytes 3 and p = {0x10, 0x27, 0x00}, v builds from the
// last byte down to 0x002710, which is 10000.
uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

bool WebpScanner::scan(const uint8_t* data, size_t size) {
    durations_.clear();
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
        std::memcmp(data + 8, "WEBP", 4) != 0)
        return false;
    bool animated = false;
    size_t at = 12;
    while (at + 8 <= size) {
        const uint8_t* chunk = data + at;
        const size_t length = le(chunk + 4, 4);
        const size_t body = at + 8;
        if (std::memcmp(chunk, "ANIM", 4) == 0) animated = true;
        // An animation frame: offsets, size (3 bytes each), then the duration.
        if (std::memcmp(chunk, "ANMF", 4) == 0 && length >= 16 && body + 15 <= size)
            durations_.push_back(int(le(data + body + 12, 3)));
        // Chunk bodies are padded to an even length: a 5-byte body starting at 12 gives next = 12
        // + 8 + 5 + 1 = 26.
        const size_t next = body + length + (length & 1);
        if (next <= at || next > size) break;  // cut short or a bogus length
        at = next;
    }
    return animated;
}

}  // namespace orra
