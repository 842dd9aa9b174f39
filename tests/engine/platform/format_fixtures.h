#pragma once

// Fixtures for the HEIF, AVIF and JPEG XL decoders, made at test time by the
// formats' own Debian tools (heif-enc, avifenc, cjxl) from images Qt writes.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStringList>
#include <string>

namespace orra::test {

// Runs a command-line tool; true when it ran and exited with 0.
inline bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return false;
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// 40 x 20, blue with a red 10 x 10 square at the top left: any turn or mirror
// moves the square to another corner.
inline QImage cornerImage() {
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 255));
    QPainter p(&img);
    p.fillRect(0, 0, 10, 10, QColor(255, 0, 0));
    return img;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The corner of img (its 4 x 4 pixels nearest to it, averaged) nearest to red:
// "tl", "tr", "bl" or "br"; "" when none is clearly red.
inline std::string redCorner(const QImage& img) {
    const int w = img.width(), h = img.height();
    struct C { const char* name; int x, y; } corners[] = {
        {"tl", 2, 2}, {"tr", w - 3, 2}, {"bl", 2, h - 3}, {"br", w - 3, h - 3}};
    std::string found;
    for (const C& c : corners) {
        const QRgb p = img.pixel(c.x, c.y);
        if (qRed(p) > 180 && qBlue(p) < 90) {
            if (!found.empty()) return "";
            found = c.name;
        }
    }
    return found;
}

}  // namespace orra::test
