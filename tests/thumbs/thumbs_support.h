#pragma once
// Thumbnail-cache tests: a cache of their own under a temporary folder, and a
// queue whose results are collected by waiting on the event loop.

#include <sys/stat.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QImage>
#include <map>
#include <string>

#include "tests/support/patience.h"
#include "thumbs/thumbnail_queue.h"

namespace thumbs_test {

// A queue on a cache at root that keeps every result by path.
struct Collector {
    explicit Collector(const std::string& root, int workers = 2)
        : queue(thumbs::ThumbnailCache(root), workers,
                [this](const thumbs::ThumbnailQueue::Result& r) { results[r.path] = r; }) {}

    // Asks for path and runs the event loop until its result arrives.
    const thumbs::ThumbnailQueue::Result* get(const std::string& path, int pixels = 128) {
        results.erase(path);
        queue.request(path, pixels, 0);
        QDeadlineTimer deadline(testsupport::kPatienceMs);
        while (!results.count(path) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        auto it = results.find(path);
        return it == results.end() ? nullptr : &it->second;
    }

    thumbs::ThumbnailQueue queue;
    std::map<std::string, thumbs::ThumbnailQueue::Result> results;
};

inline int modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Whether most of the image is near colour c (JPEG and scaling blur edges).
inline bool mostly(const QImage& img, QColor c) {
    if (img.isNull()) return false;
    QColor mid = img.pixelColor(img.width() / 2, img.height() / 2);
    return std::abs(mid.red() - c.red()) < 24 && std::abs(mid.green() - c.green()) < 24 &&
           std::abs(mid.blue() - c.blue()) < 24;
}

}  // namespace thumbs_test
