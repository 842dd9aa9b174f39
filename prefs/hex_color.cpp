/*
 * Turns a colour string into an orra::Color: hexDigit gives each character's value or -1, and
 * colorFromHex picks one or two digits per component from the length and divides each byte by 255.
 */
#include "prefs/hex_color.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<orra::Color> colorFromHex(std::string_view text) {
    if (text == "none") return orra::Color(0, 0, 0, 0);
    if (text.starts_with('#')) text.remove_prefix(1);

    // Components in the order written: alpha first when there are four.
    size_t digits;
    switch (text.size()) {
        case 3:
        case 4:
            digits = 1;
            break;
        case 6:
        case 8:
            digits = 2;
            break;
        default:
            return std::nullopt;
    }
    float components[4];
    size_t count = text.size() / digits;
    for (size_t i = 0; i < count; ++i) {
        int hi = hexDigit(text[i * digits]);
        // With one digit per component the digit is doubled, so "f0a" gives 0xff, 0x00 and 0xaa.
        int lo = digits == 2 ? hexDigit(text[i * digits + 1]) : hi;
        if (hi < 0 || lo < 0) return std::nullopt;
        components[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    if (count == 3) return orra::Color(components[0], components[1], components[2], 1.0f);
    // Four components are alpha first: "80ff0000" gives alpha 128/255, about 0.5, with red 1.
    return orra::Color(components[1], components[2], components[3], components[0]);
}
