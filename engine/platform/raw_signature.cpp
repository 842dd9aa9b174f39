#include "engine/platform/raw_signature.h"

#include <cstdint>
#include <cstring>

namespace orra::raw_signature {

namespace {

bool startsWith(const unsigned char* b, size_t n, const char* prefix, size_t length) {
    return n >= length && std::memcmp(b, prefix, length) == 0;
}

// A TIFF reader bounded by the bytes it is given: every read past the end is 0.
class Tiff {
public:
    Tiff(const unsigned char* b, size_t n) : b_(b), n_(n), little_(n >= 2 && b[0] == 'I') {}
    uint32_t u16(size_t at) const {
        if (at + 2 > n_) return 0;
        return little_ ? uint32_t(b_[at] | (b_[at + 1] << 8)) : uint32_t((b_[at] << 8) | b_[at + 1]);
    }
    uint32_t u32(size_t at) const {
        if (at + 4 > n_) return 0;
        return little_ ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    }
    // Whether the first directory holds the tag. Only that directory is read,
    // and at most as many entries as the bytes can hold.
    bool firstDirectoryHas(uint32_t tag) const {
        const size_t ifd = u32(4);
        if (ifd < 8 || ifd + 2 > n_) return false;
        const size_t count = u16(ifd);
        for (size_t i = 0; i < count && ifd + 2 + (i + 1) * 12 <= n_; ++i)
            if (u16(ifd + 2 + i * 12) == tag) return true;
        return false;
    }

private:
    const unsigned char* b_;
    size_t n_;
    bool little_;
};

constexpr uint32_t kDngVersionTag = 0xc612;

}  // namespace

bool isTiff(const unsigned char* b, size_t n) {
    return startsWith(b, n, "II*\0", 4) || startsWith(b, n, "MM\0*", 4);
}

bool recognises(const unsigned char* b, size_t n) {
    if (!b) return false;
    if (startsWith(b, n, "FUJIFILMCCD-RAW ", 16)) return true;
    // Olympus and Panasonic changed the TIFF magic number to their own.
    if (startsWith(b, n, "IIRO", 4) || startsWith(b, n, "IIRS", 4) || startsWith(b, n, "MMOR", 4) ||
        startsWith(b, n, "IIU\0", 4))
        return true;
    // CR3 is an ISO base media file of the brand "crx ".
    if (n >= 12 && std::memcmp(b + 4, "ftypcrx ", 8) == 0) return true;
    if (!isTiff(b, n)) return false;
    // CR2 marks its TIFF header with "CR" and a major version of 2.
    if (n >= 11 && b[8] == 'C' && b[9] == 'R' && b[10] == 2) return true;
    return Tiff(b, n).firstDirectoryHas(kDngVersionTag);
}

bool isRawExtension(std::string_view e) {
    return e == "dng" || e == "cr2" || e == "cr3" || e == "nef" || e == "arw" || e == "raf" ||
           e == "orf" || e == "rw2" || e == "pef";
}

}  // namespace orra::raw_signature
