#pragma once
// Photos made by the tests: a small JPEG (or PNG) from Qt, its EXIF, IPTC and
// XMP written with libexiv2 as a camera and a photo manager would.

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <exiv2/exiv2.hpp>
#include <string>
#include <vector>

namespace photo_fixture {

struct Tags {
    std::string dateTaken;  // EXIF form "YYYY:MM:DD HH:MM:SS"; empty: none
    std::string make, model, lens;
    std::string fNumber, exposure, focal;  // rationals "28/10"
    int iso = 0;
    // Degrees, minutes, seconds as rationals, and the references.
    std::string latitude, latitudeRef, longitude, longitudeRef, altitude;
    int rating = -2;  // -2: none
    std::vector<std::string> keywords;
    std::string description;
};

// Everything a camera and a photo manager write. The position is the Eiffel
// tower's mirrored to the west (48.8582 N, 2.2945 W), so that a sign is tested.
inline Tags cameraTags() {
    return Tags{.dateTaken = "2021:07:14 18:30:05", .make = "Canon", .model = "Canon EOS R6",
                .lens = "RF24-105mm F4 L IS USM", .fNumber = "28/10", .exposure = "1/250",
                .focal = "50/1", .iso = 400, .latitude = "48/1 51/1 2952/100", .latitudeRef = "N",
                .longitude = "2/1 17/1 4020/100", .longitudeRef = "W", .altitude = "35/1",
                .rating = 4, .keywords = {"holiday", "Paris", "tower"},
                .description = "Evening at the river"};
}

// Writes the tags into the file at path (any format libexiv2 writes: JPEG,
// PNG, TIFF, DNG), as a camera and a photo manager would.
inline void tagFile(const std::string& path, const Tags& tags) {
    Exiv2::XmpParser::initialize();
    auto file = Exiv2::ImageFactory::open(path);
    file->readMetadata();
    Exiv2::ExifData& exif = file->exifData();
    Exiv2::XmpData& xmp = file->xmpData();
    const auto set = [&exif](const char* key, const std::string& value) {
        if (!value.empty()) exif[key] = value;
    };
    set("Exif.Photo.DateTimeOriginal", tags.dateTaken);
    set("Exif.Image.Make", tags.make);
    set("Exif.Image.Model", tags.model);
    set("Exif.Photo.LensModel", tags.lens);
    // A new datum takes the tag's own type (rationals here) from its text.
    const auto setTyped = [&exif](const char* key, const std::string& value) {
        if (!value.empty()) exif[key].setValue(value);
    };
    setTyped("Exif.Photo.FNumber", tags.fNumber);
    setTyped("Exif.Photo.ExposureTime", tags.exposure);
    setTyped("Exif.Photo.FocalLength", tags.focal);
    if (tags.iso) exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(tags.iso);
    set("Exif.GPSInfo.GPSLatitudeRef", tags.latitudeRef);
    set("Exif.GPSInfo.GPSLongitudeRef", tags.longitudeRef);
    setTyped("Exif.GPSInfo.GPSLatitude", tags.latitude);
    setTyped("Exif.GPSInfo.GPSLongitude", tags.longitude);
    if (!tags.altitude.empty()) {
        setTyped("Exif.GPSInfo.GPSAltitude", tags.altitude);
        setTyped("Exif.GPSInfo.GPSAltitudeRef", "0");
    }
    if (tags.rating > -2) xmp["Xmp.xmp.Rating"] = tags.rating;
    if (!tags.keywords.empty()) {
        Exiv2::XmpArrayValue bag(Exiv2::xmpBag);
        for (const std::string& k : tags.keywords) bag.read(k);
        xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), &bag);
    }
    if (!tags.description.empty()) {
        Exiv2::LangAltValue text("lang=\"x-default\" " + tags.description);
        xmp.add(Exiv2::XmpKey("Xmp.dc.description"), &text);
    }
    file->writeMetadata();
}

// Writes a w x h picture at path in the format ("JPEG", "PNG"), tagged as
// given; colorSpace, when valid, is embedded as the file's ICC profile.
inline void writePhoto(const std::string& path, const Tags& tags, int w = 48, int h = 32,
                       const char* format = "JPEG", QColorSpace colorSpace = QColorSpace()) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(0xff3080c0);
    if (colorSpace.isValid()) image.setColorSpace(colorSpace);
    ASSERT_TRUE(image.save(QString::fromStdString(path), format));
    tagFile(path, tags);
}

}  // namespace photo_fixture
