// Reads the dates taken of a folder of photos and sorts by them, as the viewer
// does for the "taken" order.
//
//   photo-dates-bench --make <folder> <count>   writes count small JPEGs with
//                                              EXIF dates (the fixture)
//   photo-dates-bench --sort <folder>          sorts the folder's files by date
//                                              taken; prints the count and time
#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <string>

#include "viewer/util/file.h"
#include "viewer/util/sort_order.h"

namespace {

int make(const std::string& dir, int count) {
    const std::string base = dir + "/base.jpg";
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(0xff406080);
    if (!image.save(QString::fromStdString(base), "JPEG", 85)) return 1;
    Exiv2::XmpParser::initialize();
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/IMG_%05d.jpg", i);
        const std::string path = dir + name;
        std::remove(path.c_str());
        if (std::rename(base.c_str(), path.c_str()) != 0) return 1;
        auto file = Exiv2::ImageFactory::open(path);
        file->readMetadata();
        char date[32];
        // Dates that run against the names.
        std::snprintf(date, sizeof date, "20%02d:%02d:%02d %02d:%02d:%02d", 10 + (count - i) % 13,
                      1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
        file->exifData()["Exif.Photo.DateTimeOriginal"] = std::string(date);
        file->exifData()["Exif.Image.Make"] = std::string("Bench");
        file->exifData()["Exif.Image.Model"] = std::string("Camera 1");
        file->writeMetadata();
        if (i + 1 < count && !image.save(QString::fromStdString(base), "JPEG", 85)) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0) return make(argv[2], std::atoi(argv[3]));
    if (argc != 3 || std::strcmp(argv[1], "--sort") != 0) {
        std::fprintf(stderr, "usage: photo-dates-bench --make DIR COUNT | --sort DIR\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> files = File::listFiles(argv[2]);
    const auto sorted = sortedFiles(std::move(files), {SortKey::Taken, false});
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu files sorted by date taken in %.0f ms\n", sorted ? sorted->size() : 0, ms);
    return 0;
}
