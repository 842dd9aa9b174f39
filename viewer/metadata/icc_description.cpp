/*
 * Finds the description tag in an ICC profile and decodes its text to UTF-8. The profile header
 * takes 128 bytes, then comes a big-endian tag count and 12-byte entries of signature, offset and
 * length. A 'desc' element gives its ASCII text; an 'mluc' element gives its English record's
 * UTF-16 text, else the first non-empty one. Each read is bounded by within() first, and an
 * out-of-range entry gives an empty string.
 */
#include "viewer/metadata/icc_description.h"

#include <cstdint>

namespace metadata {

namespace {

std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// Whether [offset, offset + length) lies within size, without overflow.
bool within(std::size_t size, std::uint64_t offset, std::uint64_t length) {
    // Testing offset first keeps size - offset from wrapping; size 100, offset 90, length 20 fails
    // because 20 > 10.
    return offset <= size && length <= size - offset;
}

// Appends the code point as UTF-8.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string fromUtf16be(const unsigned char* p, std::size_t bytes) {
    std::string out;
    // A trailing odd byte is ignored, and a zero code unit ends the text.
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        std::uint32_t c = (std::uint32_t(p[i]) << 8) | p[i + 1];
        if (c == 0) break;
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes) {
            const std::uint32_t low = (std::uint32_t(p[i + 2]) << 8) | p[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // a lone surrogate
        appendUtf8(out, c);
    }
    return out;
}

// Printable ASCII up to the first NUL; anything else is dropped.
std::string fromAscii(const unsigned char* p, std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes && p[i]; ++i)
        if (p[i] >= 0x20 && p[i] < 0x7F) out += char(p[i]);
    return out;
}

}  // namespace

std::string iccDescription(const unsigned char* data, std::size_t size) {
    // The 128-byte header plus the 4-byte tag count.
    if (!data || size < 132) return {};
    const std::uint32_t tagCount = be32(data + 128);
    // The product is taken in 64 bits, so a huge count cannot wrap the table size.
    if (!within(size, 132, std::uint64_t(tagCount) * 12)) return {};
    for (std::uint32_t t = 0; t < tagCount; ++t) {
        const unsigned char* tag = data + 132 + std::size_t(t) * 12;
        if (be32(tag) != 0x64657363) continue;  // 'desc'
        const std::uint32_t offset = be32(tag + 4);
        const std::uint32_t length = be32(tag + 8);
        // A 'desc' entry out of range or shorter than type, reserved word and count ends the
        // search.
        if (!within(size, offset, length) || length < 12) return {};
        const unsigned char* element = data + offset;
        const std::uint32_t type = be32(element);
        if (type == 0x64657363) {  // 'desc': a counted ASCII text (count includes its NUL)
            const std::uint32_t count = be32(element + 8);
            // The count is checked against the element's own length, starting at byte 12.
            if (!within(length, 12, count)) return {};
            return fromAscii(element + 12, count);
        }
        if (type == 0x6D6C7563 && length >= 16) {  // 'mluc': texts by language
            const std::uint32_t records = be32(element + 8);
            const std::uint32_t recordSize = be32(element + 12);
            // Records start at byte 16; each holds a language code, a text length and a text
            // offset measured from the element's start.
            if (recordSize < 12 || !within(length, 16, std::uint64_t(records) * recordSize)) return {};
            std::string first;
            for (std::uint32_t r = 0; r < records; ++r) {
                const unsigned char* record = element + 16 + std::size_t(r) * recordSize;
                const std::uint32_t textLength = be32(record + 4);
                const std::uint32_t textOffset = be32(record + 8);
                if (!within(length, textOffset, textLength)) continue;
                std::string text = fromUtf16be(element + textOffset, textLength);
                // Only the two language letters are compared; the country code is ignored.
                if (record[0] == 'e' && record[1] == 'n') return text;
                if (first.empty()) first = std::move(text);
            }
            return first;
        }
        // Another element type gives no description; later 'desc' entries are never examined.
        return {};
    }
    return {};
}

}  // namespace metadata
