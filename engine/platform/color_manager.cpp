#include "engine/platform/color_manager.h"

#include <lcms2.h>
#include <zlib.h>

#include <QCryptographicHash>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <list>
#include <vector>

#include "engine/platform/color_lut.h"

namespace orra {

namespace {

// Profiles bigger than this are not photographs' profiles.
constexpr size_t kMaxProfileBytes = 8u << 20;

uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// JPEG: APP2 segments "ICC_PROFILE\0", sequence number, count, then a piece of
// the profile. The pieces are joined in sequence order; a set with a piece
// missing or repeated is no profile.
void jpegColor(const unsigned char* b, size_t n, ColorInfo* out) {
    std::map<int, std::string> pieces;
    int total = 0;
    size_t at = 2;
    while (at + 4 <= n) {
        if (b[at] != 0xff) return;
        const unsigned char marker = b[at + 1];
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9) break;  // the image data starts: no more headers
        const size_t length = (size_t(b[at + 2]) << 8) | b[at + 3];
        if (length < 2 || at + 2 + length > n) break;
        const unsigned char* seg = b + at + 4;
        const size_t segLength = length - 2;
        if (marker == 0xe2 && segLength > 14 && std::memcmp(seg, "ICC_PROFILE\0", 12) == 0) {
            const int seq = seg[12], count = seg[13];
            if (seq == 0 || count == 0 || seq > count || (total && total != count) ||
                pieces.count(seq))
                return;
            total = count;
            pieces[seq].assign(reinterpret_cast<const char*>(seg + 14), segLength - 14);
        }
        at += 2 + length;
    }
    if (!total || int(pieces.size()) != total) return;
    std::string icc;
    for (auto& [seq, piece] : pieces) icc += piece;
    if (icc.size() <= kMaxProfileBytes) out->icc = std::move(icc);
}

// zlib data of a PNG iCCP chunk, inflated up to kMaxProfileBytes.
std::string inflateProfile(const unsigned char* data, size_t size) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    std::string out;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    char buffer[16384];
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (out.size() > kMaxProfileBytes) {
            r = Z_DATA_ERROR;
            break;
        }
    }
    inflateEnd(&z);
    return r == Z_STREAM_END ? out : std::string();
}

void pngColor(const unsigned char* b, size_t n, ColorInfo* out) {
    size_t at = 8;
    while (at + 12 <= n) {
        const size_t length = be32(b + at);
        const unsigned char* type = b + at + 4;
        const unsigned char* data = b + at + 8;
        if (length > n - at - 12) break;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
        if (std::memcmp(type, "iCCP", 4) == 0) {
            const auto* nul = static_cast<const unsigned char*>(
                std::memchr(data, 0, std::min<size_t>(length, 80)));
            if (nul && size_t(nul - data) + 2 <= length && nul[1] == 0)
                out->icc = inflateProfile(nul + 2, length - size_t(nul - data) - 2);
        } else if (std::memcmp(type, "sRGB", 4) == 0) {
            out->srgbChunk = true;
        } else if (std::memcmp(type, "gAMA", 4) == 0 && length == 4) {
            out->fileGamma = be32(data) / 100000.0;
        } else if (std::memcmp(type, "cHRM", 4) == 0 && length == 32) {
            out->hasChromaticities = true;
            for (int i = 0; i < 8; ++i) out->chromaticities[i] = be32(data + 4 * i) / 100000.0;
        }
        at += 12 + length;
    }
}

void webpColor(const unsigned char* b, size_t n, ColorInfo* out) {
    size_t at = 12;
    while (at + 8 <= n) {
        const size_t length = le32(b + at + 4);
        if (length > n - at - 8) break;
        if (std::memcmp(b + at, "ICCP", 4) == 0) {
            if (length <= kMaxProfileBytes)
                out->icc.assign(reinterpret_cast<const char*>(b + at + 8), length);
            return;
        }
        if (std::memcmp(b + at, "VP8 ", 4) == 0 || std::memcmp(b + at, "VP8L", 4) == 0 ||
            std::memcmp(b + at, "ANMF", 4) == 0)
            return;  // the profile comes before the image data
        at += 8 + length + (length & 1);
    }
}

// lcms writes its errors through a handler; a broken profile is reported once
// by the caller instead.
void quietErrors(cmsContext, cmsUInt32Number, const char*) {}

struct Profile {
    cmsHPROFILE handle = nullptr;
    ~Profile() {
        if (handle) cmsCloseProfile(handle);
    }
};

const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

// H.273 colour primaries: red, green, blue x/y and the white point.
bool cicpPrimaries(int code, cmsCIExyYTRIPLE* rgb, cmsCIExyY* white) {
    struct Row {
        int code;
        double r[2], g[2], b[2], w[2];
    };
    static const Row rows[] = {
        {1, {0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, {0.3127, 0.3290}},   // BT.709 / sRGB
        {4, {0.670, 0.330}, {0.210, 0.710}, {0.140, 0.080}, {0.310, 0.316}},     // BT.470 M
        {5, {0.640, 0.330}, {0.290, 0.600}, {0.150, 0.060}, {0.3127, 0.3290}},   // BT.601 625
        {6, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, {0.3127, 0.3290}},   // BT.601 525
        {7, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, {0.3127, 0.3290}},   // SMPTE 240
        {8, {0.681, 0.319}, {0.243, 0.692}, {0.145, 0.049}, {0.310, 0.316}},     // generic film
        {9, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {0.3127, 0.3290}},   // BT.2020
        {11, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.314, 0.351}},    // DCI P3
        {12, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.3127, 0.3290}},  // Display P3
        {22, {0.630, 0.340}, {0.295, 0.605}, {0.155, 0.077}, {0.3127, 0.3290}},  // EBU 3213
    };
    for (const Row& row : rows) {
        if (row.code != code) continue;
        *rgb = {{row.r[0], row.r[1], 1}, {row.g[0], row.g[1], 1}, {row.b[0], row.b[1], 1}};
        *white = {row.w[0], row.w[1], 1};
        return true;
    }
    return false;
}

// H.273 transfer characteristics as an lcms tone curve; null for the ones a
// profile cannot express without tone mapping (PQ, HLG) and unknown ones.
cmsToneCurve* cicpTransfer(cmsContext ctx, int code) {
    switch (code) {
        case 1:
        case 6:
        case 14:
        case 15: {  // BT.709 family
            const double p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
            return cmsBuildParametricToneCurve(ctx, 4, p);
        }
        case 2:
        case 13: {  // sRGB (and unspecified)
            const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
            return cmsBuildParametricToneCurve(ctx, 4, p);
        }
        case 4:
            return cmsBuildGamma(ctx, 2.2);
        case 5:
            return cmsBuildGamma(ctx, 2.8);
        case 8:
            return cmsBuildGamma(ctx, 1.0);
        default:
            return nullptr;
    }
}

cmsHPROFILE rgbProfile(cmsContext ctx, const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries,
                       cmsToneCurve* curve) {
    if (!curve) return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfileTHR(ctx, &white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

bool srgbChromaticities(const double* c) {
    static const double srgb[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    for (int i = 0; i < 8; ++i)
        if (!near(c[i], srgb[i], 0.002)) return false;
    return true;
}

bool srgbLikeCicp(int primaries, int transfer) {
    const bool sameGamut = primaries == 1 || primaries == 2;
    const bool sameCurve = transfer == 1 || transfer == 2 || transfer == 6 || transfer == 13 ||
                           transfer == 14 || transfer == 15;
    return sameGamut && sameCurve;
}

// One transform from a source description to the display, in the pixel
// layouts it was made for.
struct Transform {
    cmsHTRANSFORM handle = nullptr;
    cmsColorSpaceSignature space = cmsSigRgbData;
    ~Transform() {
        if (handle) cmsDeleteTransform(handle);
    }
};

// A map of at most maxBytes worth of values (as the caller counts them), the
// least recently used dropped first. Not thread-safe: Cache locks.
template <class Value>
class BoundedCache {
public:
    explicit BoundedCache(size_t maxBytes) : maxBytes_(maxBytes) {}

    // The value of key, made the most recently used; null when absent.
    const Value* find(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->value;
    }
    // Keeps value under key (replacing one there) and drops the least
    // recently used values beyond the bound; a value larger than the bound
    // on its own is not kept.
    void put(const std::string& key, Value value, size_t bytes) {
        if (auto it = index_.find(key); it != index_.end()) {
            bytes_ -= it->second->bytes;
            order_.erase(it->second);
            index_.erase(it);
        }
        bytes += key.size() + kOverhead;
        if (bytes > maxBytes_) return;
        order_.push_front(Item{key, std::move(value), bytes});
        index_.emplace(key, order_.begin());
        bytes_ += bytes;
        while (bytes_ > maxBytes_) {
            bytes_ -= order_.back().bytes;
            index_.erase(order_.back().key);
            order_.pop_back();
        }
    }
    void clear() {
        index_.clear();
        order_.clear();
        bytes_ = 0;
    }
private:
    static constexpr size_t kOverhead = 256;  // the nodes and bookkeeping of one entry
    struct Item {
        std::string key;
        Value value;
        size_t bytes;
    };
    size_t maxBytes_;
    size_t bytes_ = 0;
    std::list<Item> order_;  // most recently used first
    std::unordered_map<std::string, typename std::list<Item>::iterator> index_;
};

class Cache {
public:
    static Cache& instance() {
        static Cache cache;
        return cache;
    }

    // The transform for the description and layouts; null (kept as such) when
    // the description cannot be used, with the reason in *why.
    std::shared_ptr<Transform> get(const ColorInfo& color, cmsUInt32Number in, cmsUInt32Number out,
                                   bool grayInput, std::string* why, bool toSrgb = false) {
        return get(color, keyOf(color), in, out, grayInput, why, toSrgb);
    }

    // The description's conversion of RGB to the display as a lookup table;
    // null when it has none (see ColorManager::displayLut).
    std::shared_ptr<const ColorLut> lut(const ColorInfo& color, bool toSrgb) {
        const std::string base = keyOf(color);
        const std::string key = base + (toSrgb ? "s" : "");
        {
            std::lock_guard lock(mutex_);
            if (auto* found = luts_.find(key)) return *found;
        }
        std::string why;
        const std::shared_ptr<Transform> t =
            get(color, base, TYPE_RGB_16, TYPE_RGB_16, false, &why, toSrgb);
        std::shared_ptr<ColorLut> table;
        if (t) {
            // The lattice's nodes, converted at once; 16-bit values keep the
            // interpolation between them from adding banding.
            constexpr int n = ColorManager::kLutSize;
            table = std::make_shared<ColorLut>();
            table->size = n;
            std::vector<uint16_t> nodes(size_t(n) * n * n * 3);
            size_t at = 0;
            for (int b = 0; b < n; ++b)
                for (int g = 0; g < n; ++g)
                    for (int r = 0; r < n; ++r) {
                        nodes[at++] = uint16_t(r * 65535 / (n - 1));
                        nodes[at++] = uint16_t(g * 65535 / (n - 1));
                        nodes[at++] = uint16_t(b * 65535 / (n - 1));
                    }
            table->rgb.resize(nodes.size());
            cmsDoTransform(t->handle, nodes.data(), table->rgb.data(), cmsUInt32Number(n * n * n));
        }
        std::lock_guard lock(mutex_);
        luts_.put(key, table, table ? table->rgb.size() * sizeof(uint16_t) : 0);
        return table;
    }

    // The display's ICC profile; empty for sRGB. Forgets every transform and
    // table made for the previous one.
    void display(std::string icc) {
        std::lock_guard lock(mutex_);
        if (icc == display_) return;
        display_ = std::move(icc);
        entries_.clear();
        luts_.clear();
    }
    std::string display() {
        std::lock_guard lock(mutex_);
        return display_;
    }

    // The colour model of the description's profile (RGB, grey, CMYK...).
    cmsColorSpaceSignature space(const ColorInfo& color) {
        if (color.icc.empty()) return cmsSigRgbData;
        Profile p{
            cmsOpenProfileFromMemTHR(ctx_, color.icc.data(), cmsUInt32Number(color.icc.size()))};
        return p.handle ? cmsGetColorSpace(p.handle) : cmsSigRgbData;
    }

private:
    struct Entry {
        std::shared_ptr<Transform> transform;
        std::string why;
    };

    // Upper bounds of what each cache holds.
    static constexpr size_t kTransformBytes = 48u << 20;
    static constexpr size_t kLutBytes = 16u << 20;

    std::shared_ptr<Transform> get(const ColorInfo& color, const std::string& base,
                                   cmsUInt32Number in, cmsUInt32Number out, bool grayInput,
                                   std::string* why, bool toSrgb) {
        std::string key = base;
        key.append(":").append(std::to_string(in)).append(">").append(std::to_string(out));
        if (toSrgb) key.append("s");
        if (grayInput) key.append("g");
        std::lock_guard lock(mutex_);
        if (const Entry* found = entries_.find(key)) {
            if (!found->transform) *why = found->why;
            return found->transform;
        }
        Entry entry;
        entry.transform = make(color, in, out, grayInput, &entry.why, toSrgb);
        if (!entry.transform) *why = entry.why;
        // A transform holds what lcms built from the profile: counted as the
        // profile's size, the most a profile's tables can make it hold
        // after optimisation, and a lattice's worth for the rest.
        const size_t bytes = color.icc.size() + (64u << 10);
        entries_.put(key, entry, bytes);
        return entry.transform;
    }

    // Describes the colour description in a few bytes: an ICC profile by the
    // SHA-256 of its bytes (a key holding the profile itself would keep
    // megabytes per entry), the rest by their values.
    static std::string keyOf(const ColorInfo& color) {
        std::string key;
        if (!color.icc.empty()) {
            const QByteArray digest = QCryptographicHash::hash(
                QByteArrayView(color.icc.data(), qsizetype(color.icc.size())),
                QCryptographicHash::Sha256);
            key.append("icc:").append(digest.constData(), size_t(digest.size()));
        } else if (color.cicpPrimaries >= 0) {
            key.append("cicp:").append(std::to_string(color.cicpPrimaries));
            key.append("/").append(std::to_string(color.cicpTransfer));
        } else {
            key.append("png:").append(std::to_string(color.fileGamma));
            for (double c : color.chromaticities) key.append(",").append(std::to_string(c));
        }
        return key;
    }

    Cache() {
        ctx_ = cmsCreateContext(nullptr, nullptr);
        cmsSetLogErrorHandlerTHR(ctx_, quietErrors);
    }

    cmsHPROFILE sourceProfile(const ColorInfo& color, std::string* why) {
        if (!color.icc.empty()) {
            cmsHPROFILE p =
                cmsOpenProfileFromMemTHR(ctx_, color.icc.data(), cmsUInt32Number(color.icc.size()));
            if (!p) *why = "its ICC profile cannot be read";
            return p;
        }
        cmsCIExyYTRIPLE primaries;
        cmsCIExyY white;
        if (color.cicpPrimaries >= 0) {
            if (!cicpPrimaries(color.cicpPrimaries, &primaries, &white)) {
                *why = "colour primaries " + std::to_string(color.cicpPrimaries) +
                       " are not supported";
                return nullptr;
            }
            cmsHPROFILE p =
                rgbProfile(ctx_, white, primaries, cicpTransfer(ctx_, color.cicpTransfer));
            if (!p)
                *why = "transfer characteristics " + std::to_string(color.cicpTransfer) +
                       " are not supported";
            return p;
        }
        cicpPrimaries(1, &primaries, &white);
        if (color.hasChromaticities) {
            const double* c = color.chromaticities;
            white = {c[0], c[1], 1};
            primaries = {{c[2], c[3], 1}, {c[4], c[5], 1}, {c[6], c[7], 1}};
        }
        cmsToneCurve* curve = color.fileGamma > 0 ? cmsBuildGamma(ctx_, 1.0 / color.fileGamma)
                                                  : cicpTransfer(ctx_, 13);
        cmsHPROFILE p = rgbProfile(ctx_, white, primaries, curve);
        if (!p) *why = "its gAMA and cHRM chunks describe no colour space";
        return p;
    }

    std::shared_ptr<Transform> make(const ColorInfo& color, cmsUInt32Number in, cmsUInt32Number out,
                                    bool grayInput, std::string* why, bool toSrgb) {
        Profile source{sourceProfile(color, why)};
        if (!source.handle) return nullptr;
        const cmsColorSpaceSignature space = cmsGetColorSpace(source.handle);
        const cmsColorSpaceSignature wanted = T_COLORSPACE(in) == PT_CMYK
                                                  ? cmsSigCmykData
                                                  : (grayInput ? cmsSigGrayData : cmsSigRgbData);
        if (space != wanted) {
            *why = "its ICC profile is for another colour model than the pixels";
            return nullptr;
        }
        // Called with mutex_ held: display_ is stable here.
        Profile display{display_.empty() || toSrgb
                            ? nullptr
                            : cmsOpenProfileFromMemTHR(ctx_, display_.data(),
                                                       cmsUInt32Number(display_.size()))};
        if (!display.handle) display.handle = cmsCreate_sRGBProfileTHR(ctx_);
        auto t = std::make_shared<Transform>();
        t->space = space;
        // Without the one-pixel cache a transform can run on several threads;
        // alpha is copied through, and left as the caller filled it where the
        // source has none.
        t->handle = cmsCreateTransformTHR(
            ctx_, source.handle, in, display.handle, out, INTENT_PERCEPTUAL,
            cmsFLAGS_NOCACHE | (T_EXTRA(in) == T_EXTRA(out) ? cmsFLAGS_COPY_ALPHA : 0));
        if (!t->handle) {
            *why = "its ICC profile is unusable";
            return nullptr;
        }
        return t;
    }

    cmsContext ctx_ = nullptr;
    std::mutex mutex_;
    BoundedCache<Entry> entries_{kTransformBytes};
    BoundedCache<std::shared_ptr<const ColorLut>> luts_{kLutBytes};
    std::string display_;  // the display's ICC profile; empty for sRGB
};

// Runs the transform over the rows, the image split in bands across the cores.
void run(const Transform& t, const QImage& src, QImage* dst) {
    const int h = src.height(), w = src.width();
    const int bands = int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, 8u));
    // The pointers are taken once, here: the threads touch no QImage.
    uchar* to = dst->bits();
    const uchar* from = src.constBits();
    const qsizetype fromStride = src.bytesPerLine(), toStride = dst->bytesPerLine();
    auto band = [&](int first, int last) {
        cmsDoTransformLineStride(t.handle, from + first * fromStride, to + first * toStride,
                                 cmsUInt32Number(w), cmsUInt32Number(last - first),
                                 cmsUInt32Number(fromStride), cmsUInt32Number(toStride), 0, 0);
    };
    if (bands == 1 || h < 64) {
        band(0, h);
        return;
    }
    std::vector<std::thread> threads;
    const int step = (h + bands - 1) / bands;
    for (int first = step; first < h; first += step)
        threads.emplace_back(band, first, std::min(h, first + step));
    band(0, std::min(h, step));
    for (std::thread& t : threads) t.join();
}

}  // namespace

ColorInfo ColorManager::embeddedColor(const unsigned char* b, size_t n) {
    ColorInfo info;
    if (!b) return info;
    if (n >= 4 && b[0] == 0xff && b[1] == 0xd8)
        jpegColor(b, n, &info);
    else if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        pngColor(b, n, &info);
    else if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0)
        webpColor(b, n, &info);
    return info;
}

bool ColorManager::isCmykProfile(const ColorInfo& color) {
    return !color.icc.empty() && Cache::instance().space(color) == cmsSigCmykData;
}

bool ColorManager::cmykToDisplay(const unsigned char* cmyk, int w, int h, bool inverted,
                                 const ColorInfo& color, QImage* out, bool toSrgb) {
    if (!cmyk || w <= 0 || h <= 0 || !out) return false;
    std::string why;
    const std::shared_ptr<Transform> t = Cache::instance().get(
        color, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_BGRA_8, false, &why, toSrgb);
    if (!t) return false;
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull()) return false;
    img.fill(0xffffffffu);
    const QImage src(cmyk, w, h, qsizetype(w) * 4,
                     QImage::Format_RGB32);  // 4 bytes a pixel, read in place
    run(*t, src, &img);
    *out = std::move(img);
    return true;
}

void ColorManager::displayProfile(const std::string& icc) {
    if (icc.empty() || icc.size() > kMaxProfileBytes) {
        Cache::instance().display(std::string());
        return;
    }
    // A profile lcms cannot read, or one of another colour model than RGB,
    // leaves the display sRGB.
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    cmsSetLogErrorHandlerTHR(ctx, quietErrors);
    bool usable = false;
    {
        Profile p{cmsOpenProfileFromMemTHR(ctx, icc.data(), cmsUInt32Number(icc.size()))};
        if (p.handle && cmsGetColorSpace(p.handle) == cmsSigRgbData) {
            Profile srgb{cmsCreate_sRGBProfileTHR(ctx)};
            cmsHTRANSFORM t =
                cmsCreateTransformTHR(ctx, srgb.handle, TYPE_RGB_8, p.handle, TYPE_RGB_8,
                                      INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
            usable = t != nullptr;
            if (t) cmsDeleteTransform(t);
        }
    }
    cmsDeleteContext(ctx);
    if (!usable)
        std::fprintf(stderr,
                     "colour management: the display's ICC profile is unusable; the display is "
                     "taken as sRGB\n");
    Cache::instance().display(usable ? icc : std::string());
}

std::string ColorManager::displayProfile() { return Cache::instance().display(); }

std::shared_ptr<const ColorLut> ColorManager::displayLut(const ColorInfo& color, bool toSrgb) {
    if (isDisplaySpace(color, toSrgb)) return nullptr;
    return Cache::instance().lut(color, toSrgb);
}

bool ColorManager::isDisplaySpace(const ColorInfo& c, bool toSrgb) {
    const std::string display = toSrgb ? std::string() : Cache::instance().display();
    if (!display.empty()) return !c.icc.empty() && c.icc == display;
    if (!c.icc.empty()) return false;
    if (c.cicpPrimaries >= 0) return srgbLikeCicp(c.cicpPrimaries, c.cicpTransfer);
    if (c.srgbChunk) return true;
    // A gamma of 2.2 on sRGB primaries is how older writers said "sRGB".
    const bool gamma22 = c.fileGamma <= 0 || near(c.fileGamma, 1 / 2.2, 0.0005);
    return gamma22 && (!c.hasChromaticities || srgbChromaticities(c.chromaticities));
}

QImage ColorManager::toDisplay(QImage img, const ColorInfo& color, bool* warned, bool toSrgb) {
    if (img.isNull() || isDisplaySpace(color, toSrgb)) return img;
    Cache& cache = Cache::instance();
    // A grey profile describes one channel: grey pixels come as such or as R = G = B.
    const bool gray = cache.space(color) == cmsSigGrayData && img.allGray();
    const bool deep = img.depth() == 64 || img.format() == QImage::Format_Grayscale16;

    QImage src = img, dst;
    cmsUInt32Number in = 0, out = TYPE_BGRA_8;
    if (gray) {
        src = img.convertToFormat(deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
        in = deep ? TYPE_GRAY_16 : TYPE_GRAY_8;
        dst = QImage(img.size(), QImage::Format_RGB32);
        if (!dst.isNull()) dst.fill(0xffffffffu);
    } else if (deep) {
        src = img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_RGBA64
                                                        : QImage::Format_RGBX64);
        in = TYPE_RGBA_16;
        dst = QImage(img.size(),
                     img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    } else {
        if (src.format() == QImage::Format_ARGB32_Premultiplied) {
            in = out = TYPE_BGRA_8_PREMUL;
        } else {
            if (src.format() != QImage::Format_ARGB32 && src.format() != QImage::Format_RGB32)
                src = src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                : QImage::Format_RGB32);
            in = TYPE_BGRA_8;
        }
        img = QImage();  // converted in place: with the only reference, nothing is copied
    }
    std::string why;
    const std::shared_ptr<Transform> t = cache.get(color, in, out, gray, &why, toSrgb);
    const bool inPlace = img.isNull();
    if (!t || (!inPlace && dst.isNull())) {
        if (!t && warned && !*warned)
            // The platform layer sits below the engine's logger: one line on standard error.
            std::fprintf(stderr, "colour management: %s; the image is shown as sRGB\n",
                         why.c_str());
        if (!t && warned) *warned = true;
        return inPlace ? src : img;
    }
    if (inPlace) {
        run(*t, src, &src);
        return src;
    }
    run(*t, src, &dst);
    return dst;
}

}  // namespace orra
