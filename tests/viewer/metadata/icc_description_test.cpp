// The description of ICC profiles, version 2 and 4, and malformed ones.

#include "viewer/metadata/icc_description.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using metadata::iccDescription;

namespace {

// Writes v big-endian at byte offset at, first growing the buffer with zeros if it is too short;
// 0x01020304 at 0 gives the bytes 01 02 03 04.
void put32(std::vector<unsigned char>& b, size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// A profile of a header and one 'desc' tag whose element is given.
std::vector<unsigned char> profileWith(const std::vector<unsigned char>& element,
                                       std::uint32_t claimedLength = 0) {
    // The 128-byte header stays zero, and the tag count at 128 is followed by one 12-byte table
    // entry (signature, offset, size) ending at 144, so the element is placed exactly at the
    // offset the entry names.
    std::vector<unsigned char> b(144, 0);
    put32(b, 128, 1);
    put32(b, 132, 0x64657363);
    put32(b, 136, 144);
    // A nonzero claimedLength replaces the true size, so a tag can claim more bytes than the
    // profile holds.
    put32(b, 140, claimedLength ? claimedLength : std::uint32_t(element.size()));
    b.insert(b.end(), element.begin(), element.end());
    return b;
}

std::vector<unsigned char> descElement(const std::string& text, std::uint32_t count) {
    // Twelve bytes of type signature, reserved word and character count come first, then the text
    // and its NUL; the count includes the NUL, so the 17 characters of the v2 case give 18.
    std::vector<unsigned char> e(12, 0);
    put32(e, 0, 0x64657363);
    put32(e, 8, count);
    e.insert(e.end(), text.begin(), text.end());
    e.push_back(0);
    return e;
}

std::vector<unsigned char> mlucElement() {
    // Two records, German first: the English one wins.
    std::vector<unsigned char> e(40, 0);
    put32(e, 0, 0x6D6C7563);
    put32(e, 8, 2);
    put32(e, 12, 12);
    const std::u16string de = u"Farbraum", en = u"Wide \u00e9";
    e[16] = 'd', e[17] = 'e';
    put32(e, 20, std::uint32_t(de.size() * 2));
    put32(e, 24, 40);
    e[28] = 'e', e[29] = 'n';
    put32(e, 32, std::uint32_t(en.size() * 2));
    put32(e, 36, std::uint32_t(40 + de.size() * 2));
    for (const std::u16string* s : {&de, &en})
        for (char16_t c : *s) e.push_back(c >> 8), e.push_back(c & 0xFF);
    return e;
}

TEST(IccDescriptionTest, ReadsVersion2AndVersion4TextsAndRefusesWhatOverruns) {
    const struct {
        const char* name;
        std::vector<unsigned char> profile;
        std::string expected;
    } cases[] = {
        {"v2 desc", profileWith(descElement("sRGB IEC61966-2.1", 18)), "sRGB IEC61966-2.1"},
        {"v4 mluc, English chosen", profileWith(mlucElement()), "Wide \u00e9"},
        {"count past the tag", profileWith(descElement("abc", 0xFFFFFFF0)), ""},
        {"tag past the profile", profileWith(descElement("abc", 4), 0x7FFFFFFF), ""},
        {"too short", std::vector<unsigned char>(100, 0), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iccDescription(c.profile.data(), c.profile.size()), c.expected) << c.name;

    // A tag count that would run far past the end.
    std::vector<unsigned char> many = profileWith(descElement("x", 2));
    // Only the count changes, so the single entry stays valid and the empty result must come from
    // bounding the tag table by the profile's size.
    put32(many, 128, 0xFFFFFFFF);
    EXPECT_EQ(iccDescription(many.data(), many.size()), "");
}

}  // namespace
