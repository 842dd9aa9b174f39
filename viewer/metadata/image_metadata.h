#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace metadata {

// Where a photo was taken, in degrees (north and east positive) and metres
// above sea level.
struct GpsPosition {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude;
};

// What a file says about itself, read from its header. Every field is optional
// in the sense that an empty string, a zero or an unset optional means the file
// does not say. Texts are UTF-8.
struct ImageMetadata {
    std::string name;             // the file's name
    std::string folder;           // the folder that holds it
    std::int64_t fileSize = -1;   // bytes; -1 when the file could not be examined
    int width = 0;                // pixels, as stored (before any EXIF turn)
    int height = 0;
    std::string format;           // "JPEG", "PNG", ...
    std::string colorProfile;     // the embedded ICC profile's description
    std::string dateTaken;        // "YYYY-MM-DD HH:MM:SS" as the camera wrote it
    std::int64_t modified = 0;    // seconds since the epoch
    std::string camera;           // make and model, the make not repeated
    std::string lens;
    std::optional<double> aperture;      // the f-number
    std::optional<double> exposureTime;  // seconds
    std::optional<int> iso;
    std::optional<double> focalLength;   // millimetres
    std::optional<GpsPosition> gps;
    std::optional<int> rating;           // 0..5 stars (-1: rejected)
    std::vector<std::string> keywords;
    std::string description;
    // Why the metadata could not be read (the file fields above still hold);
    // empty when it could or the file holds none.
    std::string error;
};

// Seconds since the epoch of an EXIF date ("YYYY:MM:DD HH:MM:SS", local time
// as the camera keeps it, taken as UTC so that the order of files does not
// depend on the zone); none when the text is no such date.
std::optional<std::int64_t> exifDateSeconds(const std::string& text);

}  // namespace metadata
