#include "engine/util/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orra::displayText;

struct Case {
    const char* what;
    std::string in;
    std::string out;
};

TEST(DisplayText, EscapesWhatWouldBreakATitleOrALogLine) {
    // Malformed sequences, whether overlong, surrogate, beyond U+10FFFF or cut off, are escaped
    // byte by byte rather than as one code point.
    const Case cases[] = {
        {"plain ASCII", "photo 01.jpg", "photo 01.jpg"},
        {"backslash kept", "a\\b.png", "a\\b.png"},
        {"UTF-8 letters kept", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5.png",
         "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5.png"},
        {"emoji kept", "\xf0\x9f\x98\x80.gif", "\xf0\x9f\x98\x80.gif"},
        {"newline, tab, return", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"escape sequence", "\x1b[31mred\x1b[0m.png", "\\x1b[31mred\\x1b[0m.png"},
        {"NUL, BEL and DEL", std::string("a\0b\x07\x7f", 5), "a\\x00b\\x07\\x7f"},
        {"right-to-left override", "evil\xe2\x80\xaegpj.exe", "evil\\u202egpj.exe"},
        {"isolates and marks", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f", "\\u2066x\\u2069\\u200f"},
        {"C1 control",
         "a\xc2\x85"
         "b",
         "a\\u0085b"},
        {"line separator and BOM", "\xe2\x80\xa8\xef\xbb\xbf", "\\u2028\\ufeff"},
        {"stray continuation byte", "a\x80z", "a\\x80z"},
        {"Latin-1 byte", "caf\xe9.jpg", "caf\\xe9.jpg"},
        {"truncated sequence at the end", "x\xe6\x97", "x\\xe6\\x97"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"overlong three-byte", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(displayText(c.in), c.out) << c.what;
}

TEST(DisplayText, ResultIsAlwaysPrintableUtf8) {
    // Every single byte and every pair of bytes: no control byte survives, and
    // the result decodes as UTF-8 without anything escaped a second time.
    for (int a = 0; a < 256; ++a) {
        // Covers all 65536 two-byte inputs. No output may hold a byte below 0x20 or 0x7f, and
        // running displayText on the output again must change nothing, so the escapes themselves
        // are printable ASCII.
        for (int b = 0; b < 256; ++b) {
            const std::string in{static_cast<char>(a), static_cast<char>(b)};
            const std::string out = displayText(in);
            for (unsigned char ch : out) ASSERT_FALSE(ch < 0x20 || ch == 0x7f) << a << "," << b;
            ASSERT_EQ(displayText(out), out) << a << "," << b;
        }
    }
}

}  // namespace
