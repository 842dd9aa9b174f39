#include "viewer/metadata/metadata_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <exiv2/exiv2.hpp>
#include <memory>

#include "engine/platform/format_header.h"
#include "viewer/metadata/icc_description.h"

namespace metadata {

namespace {

// The XMP toolkit must be set up before two threads parse at once; the log
// would print every oddity of a broken file to stderr.
void prepareExiv2() {
    static const bool once = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        return true;
    }();
    (void)once;
}

std::string trimmed(std::string s) {
    const auto notSpace = [](char c) { return c != ' ' && c != '\0' && c != '\t' && c != '\n'; };
    while (!s.empty() && !notSpace(s.back())) s.pop_back();
    size_t start = 0;
    while (start < s.size() && !notSpace(s[start])) ++start;
    return s.substr(start);
}

// A file's format, named as users know it, from the MIME type libexiv2 reports.
std::string formatName(const std::string& mime) {
    static const struct {
        const char* mime;
        const char* name;
    } kNames[] = {
        {"image/jpeg", "JPEG"}, {"image/png", "PNG"},         {"image/tiff", "TIFF"},
        {"image/webp", "WebP"}, {"image/gif", "GIF"},         {"image/bmp", "BMP"},
        {"image/x-tga", "TGA"}, {"image/jp2", "JPEG 2000"},   {"image/x-adobe-dng", "DNG"},
        {"image/x-canon-cr2", "Canon CR2"},                   {"image/x-nikon-nef", "Nikon NEF"},
        {"image/x-sony-arw", "Sony ARW"},                     {"image/x-fuji-raf", "Fujifilm RAF"},
        {"image/x-olympus-orf", "Olympus ORF"},               {"image/x-panasonic-rw2", "Panasonic RW2"},
        {"image/x-pentax-pef", "Pentax PEF"},                 {"image/x-photoshop", "Photoshop"},
        {"image/x-canon-cr3", "Canon CR3"},
    };
    for (const auto& n : kNames)
        if (mime == n.mime) return n.name;
    return mime;
}

// Camera RAW files that libexiv2 reads as TIFF files (all but CR2, ORF, RW2
// and RAF) named as users know them: DNG by its version tag, the others by
// their extension. Empty when the file is no such RAW file.
std::string rawFormatName(const std::string& path, const Exiv2::ExifData& exif) {
    if (exif.findKey(Exiv2::ExifKey("Exif.Image.DNGVersion")) != exif.end()) return "DNG";
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char* ext;
        const char* mime;
    } kRaw[] = {{"nef", "image/x-nikon-nef"}, {"arw", "image/x-sony-arw"},
                {"pef", "image/x-pentax-pef"}, {"cr2", "image/x-canon-cr2"},
                {"dng", "image/x-adobe-dng"}};
    for (const auto& r : kRaw)
        if (ext == r.ext) return formatName(r.mime);
    return {};
}

class Fields {
public:
    explicit Fields(Exiv2::Image& image)
        : exif_(image.exifData()), xmp_(image.xmpData()), iptc_(image.iptcData()) {}
    Fields(Exiv2::ExifData& exif, Exiv2::XmpData& xmp, Exiv2::IptcData& iptc)
        : exif_(exif), xmp_(xmp), iptc_(iptc) {}

    // The text of the first of the keys present and not blank.
    std::string text(std::initializer_list<const char*> keys) const {
        for (const char* key : keys) {
            const Exiv2::Value* v = value(key);
            if (!v) continue;
            std::string s = trimmed(v->toString());
            if (!s.empty()) return s;
        }
        return {};
    }
    // The first of the keys present as a positive, finite number.
    std::optional<double> number(std::initializer_list<const char*> keys) const {
        for (const char* key : keys) {
            const Exiv2::Value* v = value(key);
            if (!v || v->count() < 1) continue;
            const double d = rational(*v, 0);
            if (std::isfinite(d) && d > 0) return d;
        }
        return std::nullopt;
    }
    const Exiv2::Value* value(const char* key) const {
        if (std::strncmp(key, "Exif.", 5) == 0) {
            auto it = exif_.findKey(Exiv2::ExifKey(key));
            return it == exif_.end() ? nullptr : &it->value();
        }
        if (std::strncmp(key, "Xmp.", 4) == 0) {
            auto it = xmp_.findKey(Exiv2::XmpKey(key));
            return it == xmp_.end() ? nullptr : &it->value();
        }
        auto it = iptc_.findKey(Exiv2::IptcKey(key));
        return it == iptc_.end() ? nullptr : &it->value();
    }
    // Component n as a number; NaN for a zero denominator (hostile files hold them).
    static double rational(const Exiv2::Value& v, long n) {
        if (v.typeId() == Exiv2::unsignedRational || v.typeId() == Exiv2::signedRational) {
            const Exiv2::Rational r = v.toRational(n);
            return r.second == 0 ? NAN : double(r.first) / double(r.second);
        }
        return v.toFloat(n);
    }

    std::vector<std::string> keywords() const {
        std::vector<std::string> out;
        const auto add = [&out](std::string k) {
            k = trimmed(std::move(k));
            if (k.empty()) return;
            for (const std::string& have : out)
                if (have == k) return;
            out.push_back(std::move(k));
        };
        if (const Exiv2::Value* v = value("Xmp.dc.subject"))
            for (long i = 0; i < v->count(); ++i) add(v->toString(i));
        for (const Exiv2::Iptcdatum& d : iptc_)
            if (d.key() == "Iptc.Application2.Keywords") add(d.toString());
        return out;
    }

    std::optional<GpsPosition> gps() const {
        const auto coordinate = [this](const char* key, const char* refKey,
                                       char negative) -> std::optional<double> {
            const Exiv2::Value* v = value(key);
            if (!v || v->count() < 1) return std::nullopt;
            double degrees = 0;
            for (long i = 0; i < std::min<long>(3, v->count()); ++i) {
                const double part = rational(*v, i);
                if (!std::isfinite(part)) return std::nullopt;
                degrees += part / std::pow(60.0, double(i));
            }
            const std::string ref = text({refKey});
            if (!ref.empty() && std::toupper(static_cast<unsigned char>(ref[0])) == negative)
                degrees = -degrees;
            return degrees;
        };
        const auto lat = coordinate("Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S');
        const auto lon = coordinate("Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W');
        if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180) return std::nullopt;
        GpsPosition position{*lat, *lon, std::nullopt};
        if (const Exiv2::Value* v = value("Exif.GPSInfo.GPSAltitude"); v && v->count() >= 1) {
            double altitude = rational(*v, 0);
            if (std::isfinite(altitude)) {
                const Exiv2::Value* ref = value("Exif.GPSInfo.GPSAltitudeRef");
                if (ref && ref->count() >= 1 && ref->toLong(0) == 1) altitude = -altitude;
                position.altitude = altitude;
            }
        }
        return position;
    }

private:
    Exiv2::ExifData& exif_;
    Exiv2::XmpData& xmp_;
    Exiv2::IptcData& iptc_;
};

// "YYYY:MM:DD HH:MM:SS" as "YYYY-MM-DD HH:MM:SS"; other texts (an XMP date
// "YYYY-MM-DDTHH:MM:SS") with their "T" as a space.
std::string readableDate(std::string date) {
    if (date.size() >= 10 && date[4] == ':' && date[7] == ':') date[4] = date[7] = '-';
    if (date.size() > 10 && date[10] == 'T') date[10] = ' ';
    return date;
}

// The file, opened by libexiv2 with its metadata read; null with *error set
// when it is no file libexiv2 reads.
std::unique_ptr<Exiv2::Image> openImage(const std::string& path, std::string* error) {
    prepareExiv2();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        if (!image.get()) return nullptr;
        image->readMetadata();
        return std::unique_ptr<Exiv2::Image>(image.release());
    } catch (const std::exception& e) {
        if (error) *error = e.what();
    } catch (...) {
        if (error) *error = "unreadable metadata";
    }
    return nullptr;
}

// Whether the file can be parsed: a regular file of a size worth parsing.
// FIFOs and devices would block or never end.
bool parseable(const std::string& path, struct stat* st) {
    return ::stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode) && st->st_size > 0 &&
           st->st_size <= kMaxFileBytes;
}

const std::initializer_list<const char*> kDateTakenKeys = {
    "Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized", "Xmp.exif.DateTimeOriginal",
    "Xmp.photoshop.DateCreated"};

// The fields of m that the EXIF, IPTC and XMP tags give.
void readTags(const Fields& f, ImageMetadata& m) {
    m.dateTaken = readableDate(f.text(kDateTakenKeys));
    const std::string make = f.text({"Exif.Image.Make", "Xmp.tiff.Make"});
    const std::string model = f.text({"Exif.Image.Model", "Xmp.tiff.Model"});
    // Many cameras repeat the make in the model ("Canon" "Canon EOS 5D").
    m.camera = model.rfind(make, 0) == 0 ? model : make.empty() ? model : model.empty() ? make : make + " " + model;
    m.lens = f.text({"Exif.Photo.LensModel", "Xmp.aux.Lens", "Xmp.exifEX.LensModel"});
    m.aperture = f.number({"Exif.Photo.FNumber"});
    m.exposureTime = f.number({"Exif.Photo.ExposureTime"});
    if (auto iso = f.number({"Exif.Photo.ISOSpeedRatings"}); iso && *iso < 1e7) m.iso = int(*iso);
    m.focalLength = f.number({"Exif.Photo.FocalLength"});
    m.gps = f.gps();
    for (const char* key : {"Xmp.xmp.Rating", "Exif.Image.Rating"}) {
        const Exiv2::Value* v = f.value(key);
        if (!v || v->count() < 1) continue;
        const long r = v->toLong(0);
        if (r >= -1 && r <= 5) {
            m.rating = int(r);
            break;
        }
    }
    m.keywords = f.keywords();
    m.description = f.text({"Xmp.dc.description", "Exif.Image.ImageDescription",
                            "Iptc.Application2.Caption"});
    // Language alternatives print as lang="x-default" text.
    if (m.description.rfind("lang=\"", 0) == 0) {
        const size_t end = m.description.find("\" ");
        m.description = end == std::string::npos ? std::string() : m.description.substr(end + 2);
    }
}

// A file's bytes mapped read-only, for the format libraries that read a
// container from memory; empty when the file cannot be mapped.
class Mapped {
public:
    explicit Mapped(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* bytes = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (bytes != MAP_FAILED) {
                bytes_ = bytes;
                size_ = size_t(st.st_size);
            }
        }
        ::close(fd);
    }
    ~Mapped() {
        if (bytes_) ::munmap(bytes_, size_);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    const unsigned char* bytes() const { return static_cast<const unsigned char*>(bytes_); }
    size_t size() const { return size_; }

private:
    void* bytes_ = nullptr;
    size_t size_ = 0;
};

// HEIF, AVIF and JPEG XL files, which libexiv2 does not read: their own
// libraries give the header and the EXIF block, which libexiv2 parses. False
// when the file is none of them.
bool readFormatTags(const std::string& path, ImageMetadata& m) {
    // The signature first: mapping every photo for nothing would cost the sort by date.
    unsigned char head[256];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n <= 0 || !orra::isFormatHeader(head, size_t(n))) return false;
    const Mapped file(path);
    orra::FormatHeader header;
    if (!file.bytes() || !orra::readFormatHeader(file.bytes(), file.size(), &header)) return false;
    m.width = header.width;
    m.height = header.height;
    m.format = header.format == "heif" ? "HEIF" : header.format == "avif" ? "AVIF" : "JPEG XL";
    m.error.clear();
    if (header.exif.empty()) return true;
    prepareExiv2();
    try {
        Exiv2::ExifData exif;
        Exiv2::XmpData xmp;
        Exiv2::IptcData iptc;
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(header.exif.data()),
                                  uint32_t(std::min<size_t>(header.exif.size(), UINT32_MAX)));
        readTags(Fields(exif, xmp, iptc), m);
    } catch (const std::exception& e) {
        m.error = e.what();
    } catch (...) {
        m.error = "unreadable metadata";
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> exifDateSeconds(const std::string& text) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    char sep1, sep2;
    const int n = std::sscanf(text.c_str(), "%4d%c%2d%c%2d%*c%2d:%2d:%2d", &y, &sep1, &mo, &sep2, &d,
                              &h, &mi, &s);
    if (n < 5 || y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 ||
        h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    // Days from the civil date (proleptic Gregorian), after Howard Hinnant.
    const int yy = y - (mo <= 2);
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = std::int64_t(era) * 146097 + doe - 719468;
    return days * 86400 + h * 3600 + mi * 60 + s;
}

ImageMetadata readMetadata(const std::string& path) {
    ImageMetadata m;
    const size_t slash = path.rfind('/');
    m.name = slash == std::string::npos ? path : path.substr(slash + 1);
    m.folder = slash == std::string::npos ? std::string() : path.substr(0, slash ? slash : 1);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        m.error = std::strerror(errno);
        return m;
    }
    m.fileSize = st.st_size;
    m.modified = st.st_mtim.tv_sec;
    if (!parseable(path, &st)) return m;

    // libexiv2 takes HEIF and AVIF files for QuickTime movies and finds nothing.
    if (readFormatTags(path, m)) return m;
    std::unique_ptr<Exiv2::Image> image = openImage(path, &m.error);
    if (!image) return m;
    try {
        m.width = std::max(0, image->pixelWidth());
        m.height = std::max(0, image->pixelHeight());
        m.format = formatName(image->mimeType());
        if (m.format == "TIFF")
            if (std::string raw = rawFormatName(path, image->exifData()); !raw.empty())
                m.format = raw;
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            m.colorProfile = iccDescription(icc->pData_, size_t(std::max(0L, icc->size_)));
        }
        readTags(Fields(*image), m);
    } catch (const std::exception& e) {
        m.error = e.what();
    } catch (...) {
        m.error = "unreadable metadata";
    }
    return m;
}

std::optional<std::int64_t> readDateTaken(const std::string& path) {
    struct stat st {};
    if (!parseable(path, &st)) return std::nullopt;
    if (ImageMetadata m; readFormatTags(path, m))
        return exifDateSeconds(m.dateTaken);  // the readable date parses as the EXIF one does
    std::unique_ptr<Exiv2::Image> image = openImage(path, nullptr);
    if (!image) return std::nullopt;
    try {
        const Fields f(*image);
        return exifDateSeconds(f.text(kDateTakenKeys));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace metadata
