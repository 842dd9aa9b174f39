/*
 * Works out from a file's first bytes which decoder takes it and hands the bytes to that decoder's
 * factory; it also finds the EXIF block inside a container's payload, reads header facts for
 * metadata readers and checks decoded sizes against the caps. sniff tells the ISO base media
 * brands and JPEG XL apart, and kindOf puts the camera RAW tests around it, so recognises and
 * create always agree. readFormatHeader calls sniff alone, so it never reports RAW files.
 */
#include "engine/platform/format_decoder.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "engine/platform/image_source.h"
#include "engine/platform/raw_signature.h"

namespace orra {

namespace {

enum class Kind { None, Heif, Avif, Jxl, Raw };

// ISO base media files start with an 'ftyp' box: a major brand, a minor
// version and compatible brands. AVIF brands win over HEIF ones (an AVIF file
// also lists 'mif1').
Kind sniff(const unsigned char* b, size_t n) {
    if (n >= 2 && b[0] == 0xff && b[1] == 0x0a) return Kind::Jxl;  // bare codestream
    static const unsigned char jxlBox[] = {0,   0,   0,    0x0c, 'J',  'X',
                                           'L', ' ', 0x0d, 0x0a, 0x87, 0x0a};
    if (n >= sizeof jxlBox && std::memcmp(b, jxlBox, sizeof jxlBox) == 0) return Kind::Jxl;
    if (n < 16 || std::memcmp(b + 4, "ftyp", 4) != 0) return Kind::None;
    // The box size is a big-endian 32-bit count. Sixteen bytes hold the size, 'ftyp', the major
    // brand and the minor version, so compatible brands start at 16. The size is clamped to n so
    // the brand loop never reads past the buffer: a box of 24 bytes in a 100-byte buffer gives
    // brands at 8, 16 and 20.
    size_t boxSize = (size_t(b[0]) << 24) | (size_t(b[1]) << 16) | (size_t(b[2]) << 8) | b[3];
    if (boxSize < 16) return Kind::None;
    if (boxSize > n) boxSize = n;
    Kind kind = Kind::None;
    auto brand = [&](size_t at) {
        const std::string_view s(reinterpret_cast<const char*>(b + at), 4);
        // An AVIF brand always sets Avif, but a HEIF brand counts only while nothing is found yet,
        // so the order does not matter: major 'mif1' then compatible 'avif' gives Heif, then Avif.
        if (s == "avif" || s == "avis")
            kind = Kind::Avif;
        else if (kind == Kind::None && (s == "heic" || s == "heix" || s == "heim" || s == "heis" ||
                                        s == "hevc" || s == "hevx" || s == "mif1" || s == "msf1"))
            kind = Kind::Heif;
    };
    brand(8);
    for (size_t at = 16; at + 4 <= boxSize; at += 4) brand(at);
    return kind;
}

// The formats above, then camera RAW files: by their signature, or, for a
// TIFF file, by a RAW file's name.
Kind kindOf(const unsigned char* b, size_t n, std::string_view extension) {
    if (!b) return Kind::None;
    // The RAW signature is tested before sniff, so it wins over the ftyp and JPEG XL tests.
    if (raw_signature::recognises(b, n)) return Kind::Raw;
    const Kind kind = sniff(b, n);
    if (kind != Kind::None) return kind;
    // A bare TIFF file counts as RAW only by its extension, and only after every signature test
    // has failed.
    if (raw_signature::isTiff(b, n) && raw_signature::isRawExtension(extension)) return Kind::Raw;
    return Kind::None;
}

}  // namespace

bool FormatDecoder::recognises(const unsigned char* bytes, size_t size,
                               std::string_view extension) {
    return kindOf(bytes, size, extension) != Kind::None;
}

std::unique_ptr<FormatDecoder> FormatDecoder::create(QByteArray data, int maxSide,
                                                     long long maxBytes, std::string* error,
                                                     std::string_view extension) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
    switch (kindOf(b, size_t(data.size()), extension)) {
        case Kind::Heif:
            return createHeifDecoder(std::move(data), maxSide, maxBytes, error);
        case Kind::Avif:
            return createAvifDecoder(std::move(data), maxSide, maxBytes, error);
        case Kind::Jxl:
            return createJxlDecoder(std::move(data), maxSide, maxBytes, error);
        case Kind::Raw:
            return createRawDecoder(std::move(data), maxSide, maxBytes, error);
        case Kind::None:
            break;
    }
    // Set only when no kind matched; the factories write their own reasons.
    if (error) *error = "not a HEIF, AVIF, JPEG XL or camera RAW file";
    return nullptr;
}

std::string exifFromPayload(const unsigned char* b, size_t n) {
    auto isTiff = [&](size_t at) {
        return at + 8 <= n && ((b[at] == 'I' && b[at + 1] == 'I' && b[at + 2] == '*' && b[at + 3] == 0) ||
                               (b[at] == 'M' && b[at + 1] == 'M' && b[at + 2] == 0 && b[at + 3] == '*'));
    };
    if (!b) return {};
    size_t at = std::string::npos;
    if (n >= 4) {
        const size_t offset = (size_t(b[0]) << 24) | (size_t(b[1]) << 16) | (size_t(b[2]) << 8) | b[3];
        // offset < n keeps 4 + offset from wrapping, and isTiff also needs 8 bytes from there. The
        // fallbacks cover a bare TIFF header (0), the prefix without the offset (6), and the
        // prefix after an offset field (10).
        if (offset < n && isTiff(4 + offset)) at = 4 + offset;
    }
    // Writers that leave the offset out start with the TIFF header or the prefix.
    for (size_t candidate : {size_t(0), size_t(6), size_t(10)})
        if (at == std::string::npos && isTiff(candidate)) at = candidate;
    if (at == std::string::npos) return {};
    // Everything from the TIFF header to the end of the payload.
    return std::string(reinterpret_cast<const char*>(b + at), n - at);
}

bool isFormatHeader(const unsigned char* bytes, size_t size) {
    return bytes && sniff(bytes, size) != Kind::None;
}

bool readFormatHeader(const unsigned char* bytes, size_t size, FormatHeader* out) {
    if (!bytes || !out || size > size_t(INT_MAX)) return false;
    // sniff, not kindOf, and no extension, so camera RAW files are never read here.
    const Kind kind = sniff(bytes, size);
    if (kind == Kind::None) return false;
    std::string error;
    // fromRawData wraps the caller's bytes without copying them; the decoder dies at the end of
    // this function, while they are still valid.
    std::unique_ptr<FormatDecoder> decoder =
        FormatDecoder::create(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size)),
                              ImageSource::kMaxSide, ImageSource::kMaxBytes, &error);
    if (!decoder) return false;
    out->format = decoder->format();
    out->width = decoder->width();
    out->height = decoder->height();
    out->exif = decoder->exif();
    return true;
}

bool withinCaps(long long w, long long h, int bytesPerPixel, int maxSide, long long maxBytes,
                std::string* error) {
    // Sides that are not positive are rejected before any product is formed.
    if (w <= 0 || h <= 0) {
        if (error)
            *error = "the image has no pixels (" + std::to_string(w) + "x" + std::to_string(h) + ")";
        return false;
    }
    const std::string dimensions = std::to_string(w) + "x" + std::to_string(h);
    if (w > maxSide || h > maxSide) {
        if (error)
            *error = "image too large (" + dimensions + ", at most " + std::to_string(maxSide) +
                     " pixels a side)";
        return false;
    }
    // For example 8000 x 6000 at 8 bytes a pixel needs 384,000,000 bytes.
    const long long bytes = w * h * bytesPerPixel;
    if (bytes <= maxBytes) return true;
    if (error) {
        // Rounds up to whole MiB: 384,000,000 bytes gives 367 MiB.
        auto mib = [](long long n) { return std::to_string((n + (1 << 20) - 1) >> 20) + " MiB"; };
        *error = "image too large (" + dimensions + " needs " + mib(bytes) + ", the limit is " +
                 mib(maxBytes) + ")";
    }
    return false;
}

}  // namespace orra
