#include "viewer/fileops/orientation.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <exiv2/exiv2.hpp>
#include <memory>

namespace fileops {

namespace {

// Larger files are not read whole into memory for a tag.
constexpr long long kMaxBytes = 1LL << 30;

// The turns in the order of their EXIF values 1..8.
constexpr Turn kTurns[8] = {
    {1, 0, 0, 1},    // 1 upright
    {-1, 0, 0, 1},   // 2 mirrored left to right
    {-1, 0, 0, -1},  // 3 half a turn
    {1, 0, 0, -1},   // 4 mirrored top to bottom
    {0, 1, 1, 0},    // 5 mirrored about the top-left diagonal
    {0, -1, 1, 0},   // 6 a quarter turn clockwise
    {0, -1, -1, 0},  // 7 mirrored about the top-right diagonal
    {0, 1, -1, 0},   // 8 a quarter turn anticlockwise
};

void quietExiv2() {
    static const bool once = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)once;
}

// The file's bytes opened by libexiv2 in memory; null with error set when the
// file cannot be read or parsed, or is no JPEG.
std::unique_ptr<Exiv2::Image> openJpeg(const std::string& bytes, std::string* error) {
    quietExiv2();
    const auto* data = reinterpret_cast<const Exiv2::byte*>(bytes.data());
    const long size = static_cast<long>(bytes.size());
    if (Exiv2::ImageFactory::getType(data, size) != Exiv2::ImageType::jpeg) {
        if (error) *error = "Only JPEG files get their orientation saved; this file is no JPEG.";
        return nullptr;
    }
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, size);
        image->readMetadata();
        return std::unique_ptr<Exiv2::Image>(image.release());
    } catch (const std::exception& e) {
        if (error) *error = std::string("The file's metadata cannot be read: ") + e.what();
        return nullptr;
    }
}

}  // namespace

Turn Turn::then(const Turn& a) const {
    return {a.xx * xx + a.xy * yx, a.xx * xy + a.xy * yy, a.yx * xx + a.yy * yx,
            a.yx * xy + a.yy * yy};
}

Turn turnOfOrientation(int orientation) {
    return orientation >= 1 && orientation <= 8 ? kTurns[orientation - 1] : kTurns[0];
}

int orientationOfTurn(const Turn& turn) {
    for (int i = 0; i < 8; ++i)
        if (kTurns[i] == turn) return i + 1;
    return 0;
}

bool canWriteOrientation(const std::string& path, std::string* error) {
    std::string why;
    // The first bytes tell the format.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = describeError(errno);
        return false;
    }
    unsigned char head[3] = {};
    const size_t n = std::fread(head, 1, 3, f);
    std::fclose(f);
    if (n == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return true;
    if (error)
        *error = "This format carries no orientation tag Mura can write; only JPEG files do.";
    return false;
}

int readOrientation(const std::string& path, std::string* error) {
    std::optional<std::string> bytes = readWholeFile(path, kMaxBytes, error);
    if (!bytes) return 0;
    std::unique_ptr<Exiv2::Image> image = openJpeg(*bytes, error);
    if (!image) return 0;
    try {
        Exiv2::ExifData& exif = image->exifData();
        auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == exif.end() || it->count() == 0) return 1;
        const long v = it->toLong();
        return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return 0;
    }
}

Result writeOrientation(const std::string& path, const FileStamp& seen, int orientation,
                        std::string* before) {
    if (orientation < 1 || orientation > 8) return Result::failure("No such orientation.");
    if (Result check = checkUnchanged(path, seen); !check.ok) return check;
    std::string error;
    std::optional<std::string> bytes = readWholeFile(path, kMaxBytes, &error);
    if (!bytes) return Result::failure(error);
    std::unique_ptr<Exiv2::Image> image = openJpeg(*bytes, &error);
    if (!image) return Result::failure(error);
    std::string written;
    try {
        image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
        Exiv2::XmpData& xmp = image->xmpData();
        if (xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end())
            xmp["Xmp.tiff.Orientation"] = std::to_string(orientation);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
        written.assign(reinterpret_cast<const char*>(buf.pData_), static_cast<size_t>(buf.size_));
    } catch (const std::exception& e) {
        return Result::failure(std::string("The orientation cannot be written: ") + e.what());
    }
    if (written.empty()) return Result::failure("The orientation cannot be written.");
    // The bytes were read from the file seen; it must still be that file.
    if (Result check = checkUnchanged(path, seen); !check.ok) return check;
    if (Result r = replaceContents(path, written); !r.ok) return r;
    if (before) *before = std::move(*bytes);
    return Result::success();
}

}  // namespace fileops
