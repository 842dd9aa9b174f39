// raw-bench: the first picture of a camera RAW file beside that of a JPEG of
// the same pixel size, as the viewer makes it: the file opened and decoded to
// fit a 1920x1080 screen (ImageSource::createWithFile, decodeToFit,
// createImageAtIndex).
//
//   raw-bench <dir> [rounds]
//
// Writes into <dir> (once) a 6000x4000 photo as a JPEG (the reference) and as
// two DNGs with 16-bit sensor data: one whose preview is a full-size JPEG (as
// Canon, Nikon and Sony cameras store it), one whose preview is 1620x1080.
// Prints the median milliseconds of each over the rounds (default 15, warm
// file cache, one warm-up round) and each DNG's ratio to the JPEG, then what
// developing the sensor data at full size takes.
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/image.h"
#include "engine/platform/image_source.h"
#include "tests/support/dng_fixture.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// A photo-like picture: gradients and shapes, which JPEG compresses as it
// does a photo's smooth areas and edges.
QImage picture() {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, kWidth, kHeight);
    g.setColorAt(0, QColor(210, 160, 90));
    g.setColorAt(1, QColor(30, 60, 120));
    p.fillRect(img.rect(), g);
    for (int i = 0; i < 400; ++i) {
        p.setBrush(QColor::fromHsv(i * 37 % 360, 150, 200));
        p.drawEllipse(QPoint(i * 997 % kWidth, i * 613 % kHeight), 40 + i % 90, 30 + i % 70);
    }
    return img;
}

bool make(const QString& dir) {
    if (QFile::exists(dir + "/small.dng")) return true;
    QDir().mkpath(dir);
    const QImage img = picture();
    if (!img.save(dir + "/photo.jpg", "JPEG", 90)) return false;
    dng_fixture::Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.previewPicture = img;
    options.previewWidth = kWidth;
    options.previewHeight = kHeight;
    if (!dng_fixture::write((dir + "/full.dng").toStdString(), options)) return false;
    options.previewWidth = 1620;
    options.previewHeight = 1080;
    return dng_fixture::write((dir + "/small.dng").toStdString(), options);
}

// Milliseconds to the first picture of path, fitted to 1920x1080 (or at full
// size, which develops a RAW file's sensor data); negative on failure.
double firstPicture(const std::string& path, bool full = false) {
    QElapsedTimer t;
    t.start();
    std::unique_ptr<orra::ImageSource> source(orra::ImageSource::createWithFile(path.c_str()));
    if (!source) return -1;
    if (!full) source->decodeToFit(1920, 1080);
    std::unique_ptr<orra::Image> image(source->createImageAtIndex(0));
    if (!image) return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: raw-bench <dir> [rounds]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    if (!make(dir)) {
        std::fprintf(stderr, "cannot write the files into %s\n", argv[1]);
        return 1;
    }
    const char* names[] = {"photo.jpg", "full.dng", "small.dng"};
    std::vector<double> times[3];
    for (int round = -1; round < rounds; ++round)
        for (int i = 0; i < 3; ++i) {
            const double ms = firstPicture((dir + "/" + names[i]).toStdString());
            if (ms < 0) {
                std::fprintf(stderr, "%s: no picture\n", names[i]);
                return 1;
            }
            if (round >= 0) times[i].push_back(ms);  // round -1 warms the cache and loads libraw
        }
    const double jpeg = median(times[0]);
    std::printf("first picture of a %dx%d photo fitted to 1920x1080, median of %d rounds:\n",
                kWidth, kHeight, rounds);
    std::printf("  JPEG (reference)             %8.1f ms\n", jpeg);
    std::printf("  DNG, full-size JPEG preview  %8.1f ms  ratio %.2f\n", median(times[1]),
                median(times[1]) / jpeg);
    std::printf("  DNG, 1620x1080 JPEG preview  %8.1f ms  ratio %.2f\n", median(times[2]),
                median(times[2]) / jpeg);
    // For scale: what zooming past the preview costs.
    std::vector<double> developed;
    for (int round = 0; round < 3; ++round) developed.push_back(firstPicture((dir + "/small.dng").toStdString(), true));
    std::printf("  DNG developed at full size   %8.1f ms  (median of 3; shown when zoomed past the preview)\n",
                median(developed));
    return 0;
}
