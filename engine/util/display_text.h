#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Makes untrusted bytes (file names, paths, decoder messages) safe to show in
// a window title, a log line or an error text: the result is valid UTF-8 that
// holds no control character and no invisible text-direction override, so a
// name can neither break a log line, drive a terminal, nor reorder what is
// shown around it.
//
// - "\n", "\t", "\r" are written as those two-character escapes; any other C0
//   control and DEL as "\xHH" (ESC is "\x1b").
// - C1 controls, bidirectional controls (U+061C, U+200E/F, U+202A-U+202E,
//   U+2066-U+2069), line and paragraph separators, zero-width characters and
//   the byte-order mark are written as "\u" and four hex digits ("\u202e").
// - Bytes that are not valid UTF-8 (stray continuation bytes, truncated or
//   overlong sequences, surrogates, values above U+10FFFF) are written as
//   "\xHH", one per byte.
// - Everything else, backslashes included, passes through unchanged.
//
// Header-only and free of any toolkit, so every layer uses the same rules.
namespace orra {

namespace display_text_detail {

inline void appendHexByte(std::string& out, unsigned char b) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 15];
}

inline void appendCodePoint(std::string& out, char32_t c) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 15];
}

// Code points that are shown escaped although they are valid UTF-8.
inline bool isHiddenCodePoint(char32_t c) {
    if (c >= 0x80 && c <= 0x9f) return true;                     // C1 controls
    if (c == 0x061c || c == 0x200e || c == 0x200f) return true;  // direction marks
    if (c >= 0x202a && c <= 0x202e) return true;                 // embeddings, overrides
    if (c >= 0x2066 && c <= 0x2069) return true;                 // isolates
    if (c == 0x2028 || c == 0x2029) return true;                 // line, paragraph separators
    if (c >= 0x200b && c <= 0x200d) return true;                 // zero-width characters
    if (c == 0x2060 || c == 0xfeff) return true;                 // word joiner, byte-order mark
    return false;
}

// The length of the valid UTF-8 sequence at s[i] and its code point, or 0.
inline size_t decodeOne(std::string_view s, size_t i, char32_t* out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t c;
    if (b0 < 0x80) {
        *out = b0;
        return 1;
    } else if (b0 >= 0xc2 && b0 <= 0xdf) {
        n = 2;
        c = b0 & 0x1f;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        n = 3;
        c = b0 & 0x0f;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        n = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3f);
    }
    // Overlong forms, surrogates and values past the last code point.
    if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || c > 0x10ffff ||
        (c >= 0xd800 && c <= 0xdfff))
        return 0;
    *out = c;
    return n;
}

}  // namespace display_text_detail

inline std::string displayText(std::string_view bytes) {
    using namespace display_text_detail;
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = 0;
        const size_t n = decodeOne(bytes, i, &c);
        if (n == 0) {
            appendHexByte(out, static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            appendHexByte(out, static_cast<unsigned char>(c));
        } else if (isHiddenCodePoint(c)) {
            appendCodePoint(out, c);
        } else {
            out.append(bytes.substr(i, n));
        }
        i += n;
    }
    return out;
}

}  // namespace orra
