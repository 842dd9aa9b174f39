// gallery-bench fixtures DIR COUNT [DISTINCT]
//     writes COUNT 12 MP JPEGs (4000 x 3000) into DIR: DISTINCT different
//     photos (8 unless given), hard-linked under the other names.
// gallery-bench first-screen DIR CACHE CELLS PIXELS
//     asks the thumbnail queue for the first CELLS files of DIR (in name
//     order) at PIXELS a side with the cache at CACHE, as the grid does for its
//     first screen, and prints how long until all arrived, twice: with the
//     cache as it is (cold when CACHE is empty) and again with what the first
//     run wrote (warm).
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "thumbs/thumbnail_queue.h"

namespace {

int fixtures(const QString& dir, int count, int distinct) {
    QDir().mkpath(dir);
    QRandomGenerator rng(7);
    for (int i = 0; i < count; ++i) {
        const QString name = dir + QString::asprintf("/p%05d.jpg", i);
        if (QFile::exists(name)) continue;
        if (i < distinct) {
            // A photo-like picture: gradients and shapes with fine noise, so the
            // JPEG is as heavy to decode as a camera's.
            QImage img(4000, 3000, QImage::Format_RGB32);
            QPainter p(&img);
            QLinearGradient g(0, 0, 4000, 3000);
            g.setColorAt(0, QColor::fromHsv((i * 47) % 360, 180, 220));
            g.setColorAt(1, QColor::fromHsv((i * 47 + 150) % 360, 200, 90));
            p.fillRect(img.rect(), g);
            for (int k = 0; k < 300; ++k) {
                p.setBrush(QColor::fromHsv(rng.bounded(360), 150, 200, 120));
                p.drawEllipse(rng.bounded(4000), rng.bounded(3000), rng.bounded(600), rng.bounded(600));
            }
            p.end();
            for (int y = 0; y < img.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x) row[x] ^= rng.bounded(8) * 0x010101;
            }
            if (!img.save(name, "jpg", 92)) return 1;
        } else {
            const QString first = dir + QString::asprintf("/p%05d.jpg", i % distinct);
            if (::link(first.toLocal8Bit().constData(), name.toLocal8Bit().constData()) != 0) return 1;
        }
    }
    return 0;
}

double firstScreen(const std::vector<std::string>& files, const std::string& cache, int pixels, int* fromCache) {
    int arrived = 0;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    thumbs::ThumbnailQueue queue(thumbs::ThumbnailCache(cache), std::clamp(cores - 1, 1, 4),
                                 [&](const thumbs::ThumbnailQueue::Result&) { ++arrived; });
    QElapsedTimer t;
    t.start();
    for (size_t i = 0; i < files.size(); ++i) queue.request(files[i], pixels, static_cast<int>(i));
    while (arrived < static_cast<int>(files.size())) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    *fromCache = queue.readFromCache();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == "fixtures")
        return fixtures(args[2], args[3].toInt(), args.size() > 4 ? args[4].toInt() : 8);
    if (args.size() >= 6 && args[1] == "first-screen") {
        QDir dir(args[2]);
        const QStringList names = dir.entryList({"*.jpg"}, QDir::Files, QDir::Name);
        std::vector<std::string> files;
        for (int i = 0; i < names.size() && i < args[4].toInt(); ++i)
            files.push_back(dir.absoluteFilePath(names[i]).toStdString());
        int cached = 0;
        const double cold = firstScreen(files, args[3].toStdString(), args[5].toInt(), &cached);
        std::printf("mura_cold_first_screen_ms %.1f (%zu thumbnails, %d from the cache)\n", cold, files.size(), cached);
        const double warm = firstScreen(files, args[3].toStdString(), args[5].toInt(), &cached);
        std::printf("mura_warm_first_screen_ms %.1f (%zu thumbnails, %d from the cache)\n", warm, files.size(), cached);
        return 0;
    }
    std::fprintf(stderr, "usage: gallery-bench fixtures DIR COUNT [DISTINCT] | first-screen DIR CACHE CELLS PIXELS\n");
    return 2;
}
