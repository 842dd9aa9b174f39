#pragma once
// Small image files for tests, written with Qt (and a minimal GIF writer, since Qt
// reads GIF but cannot write it).

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace testimages {

// A w x h image of one colour; the format follows the extension (png, jpg, bmp ...).
inline bool writeSolid(const QString& path, int w, int h, QColor color) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(color);
    return img.save(path, nullptr, 95);
}

// Left half `left`, right half `right`: shows rotations and flips on screen.
inline bool writeSplit(const QString& path, int w, int h, QColor left, QColor right) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(right);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, left);
    p.end();
    return img.save(path, nullptr, 95);
}

// An animated GIF of solid frames, one colour and one delay (in 1/100 s) per frame,
// looping forever. The LZW stream holds only literal codes with a clear code often
// enough that the code width never grows, which every decoder reads.
inline bool writeGif(const QString& path, int w, int h, const std::vector<QColor>& frames,
                     const std::vector<int>& delaysCs) {
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    auto u16 = [&b](int v) {
        b.push_back(v & 255);
        b.push_back((v >> 8) & 255);
    };
    u16(w);
    u16(h);
    b.insert(b.end(), {0xF2, 0, 0});  // global table of 8 colours
    for (int i = 0; i < 8; ++i) {
        QColor c = i < int(frames.size()) ? frames[i] : QColor(0, 0, 0);
        b.insert(b.end(), {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())});
    }
    const char* loop = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
    b.insert(b.end(), loop, loop + 19);
    for (size_t f = 0; f < frames.size(); ++f) {
        b.insert(b.end(), {0x21, 0xF9, 0x04, 0x00});
        u16(delaysCs[f]);
        b.insert(b.end(), {0, 0, 0x2C});
        u16(0), u16(0), u16(w), u16(h);
        b.push_back(0);
        const int clear = 8, eoi = 9, width = 4;
        std::vector<int> codes = {clear};
        int run = 0;
        for (int i = 0; i < w * h; ++i) {
            codes.push_back(int(f));
            if (++run == (1 << width) - clear - 3) {
                codes.push_back(clear);
                run = 0;
            }
        }
        codes.push_back(eoi);
        std::vector<uint8_t> data;
        uint32_t acc = 0;
        int n = 0;
        for (int c : codes) {
            acc |= uint32_t(c) << n;
            n += width;
            while (n >= 8) {
                data.push_back(acc & 255);
                acc >>= 8;
                n -= 8;
            }
        }
        if (n) data.push_back(acc & 255);
        b.push_back(3);
        for (size_t i = 0; i < data.size(); i += 255) {
            const size_t len = std::min<size_t>(255, data.size() - i);
            b.push_back(uint8_t(len));
            b.insert(b.end(), data.begin() + i, data.begin() + i + len);
        }
        b.push_back(0);
    }
    b.push_back(0x3B);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    return file.write(reinterpret_cast<const char*>(b.data()), qint64(b.size())) ==
           qint64(b.size());
}

}  // namespace testimages
