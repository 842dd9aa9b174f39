#pragma once
// Shared helpers of the export tests: image files in a scratch folder and a way to
// run an export to its end while the main thread's event loop turns.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <string>

#include "export/video_exporter.h"
#include "tests/support/test_images.h"

namespace exporttest {

struct Outcome {
    VideoExporter::Status status = VideoExporter::Status::Idle;
    double progress = -1;
    int callbacks = 0;
    std::string error;
};

// Runs until the callback has come (or two minutes have passed), then until the
// export's threads have let go of the exporter: from then on nothing can call back
// again, and the caller's reference is the only one. `during` is called on the
// main thread while the export runs, with the exporter.
template <class During>
Outcome runExport(const std::shared_ptr<VideoExporter>& exporter, const std::string& out,
                  During during) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    exporter->exportToVideoFile(out, [calls] { calls->fetch_add(1); });
    QElapsedTimer timer;
    timer.start();
    while (calls->load() == 0 && timer.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        during(*exporter);
        QThread::msleep(1);
    }
    if (calls->load() > 0) {
        exporter->waitUntilReleased();
        EXPECT_EQ(exporter.use_count(), 1) << "a thread of the export still holds the exporter";
    }
    QCoreApplication::processEvents();
    return {exporter->status(), exporter->progress(), calls->load(), exporter->error()};
}

inline Outcome runExport(const std::shared_ptr<VideoExporter>& exporter, const std::string& out) {
    return runExport(exporter, out, [](VideoExporter&) {});
}

inline std::string path(const QTemporaryDir& dir, const char* name) {
    return QDir(dir.path()).filePath(name).toStdString();
}

// Top half `top`, bottom half `bottom`: shows whether a frame is upright.
inline bool writeTopBottom(const QString& file, int w, int h, QColor top, QColor bottom) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(bottom);
    QPainter p(&img);
    p.fillRect(0, 0, w, h / 2, top);
    p.end();
    return img.save(file);
}

// Random pixels: an image that compresses badly, for files that must grow large.
inline bool writeNoise(const QString& file, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            img.setPixel(x, y, 0xff000000u | (s >> 8));
        }
    return img.save(file);
}

inline QByteArray readAll(const std::string& file) {
    QFile f(QString::fromStdString(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const std::string& file, const QByteArray& bytes) {
    QFile f(QString::fromStdString(file));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The names in the folder, hidden ones included.
inline QStringList entries(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace exporttest
