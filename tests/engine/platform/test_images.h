#pragma once

// Test images made in memory: GIF files with chosen frames and delays, PNG
// headers with any claimed size, JPEGs with an EXIF orientation.

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace orra::test {

// A 256-entry palette: index 0 red, 1 green, 2 blue, 3 white, 4 black with
// the transparent flag unused; the rest grey ramps.
inline QByteArray gifPalette() {
    QByteArray p;
    const uint8_t fixed[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    for (int i = 0; i < 256; ++i) {
        if (i < 5) {
            p.append(char(fixed[i][0])).append(char(fixed[i][1])).append(char(fixed[i][2]));
        } else {
            p.append(char(i)).append(char(i)).append(char(i));
        }
    }
    return p;
}

struct GifFrame {
    int delayCentis = 10;                       // -1: no Graphic Control Extension
    std::vector<uint8_t> pixels;                // palette indices, rect width * height
    int x = 0, y = 0, width = -1, height = -1;  // the frame's rectangle; -1: the screen's
};

// LZW data of 8-bit indices without compression: a clear code before every
// run short enough that the code width never grows past 9 bits.
inline QByteArray gifLzw(const std::vector<uint8_t>& pixels) {
    const int clear = 256, end = 257, width = 9;
    QByteArray out;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            out.append(char(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    };
    size_t i = 0;
    while (i < pixels.size()) {
        put(clear);
        for (int n = 0; n < 254 && i < pixels.size(); ++n) put(pixels[i++]);
    }
    put(end);
    if (bits > 0) out.append(char(acc & 0xff));
    return out;
}

inline QByteArray gifBytes(int w, int h, const std::vector<GifFrame>& frames) {
    QByteArray g("GIF89a");
    auto u16 = [&](int v) { g.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    u16(w);
    u16(h);
    g.append(char(0xF7)).append(char(0)).append(char(0));  // 256-colour global table
    g.append(gifPalette());
    for (const GifFrame& f : frames) {
        if (f.delayCentis >= 0) {
            g.append("\x21\xF9\x04", 3).append(char(0));  // disposal none, no transparency
            u16(f.delayCentis);
            g.append(char(0)).append(char(0));
        }
        g.append(char(0x2C));
        u16(f.x);
        u16(f.y);
        u16(f.width < 0 ? w : f.width);
        u16(f.height < 0 ? h : f.height);
        g.append(char(0));
        g.append(char(8));  // LZW minimum code size
        const QByteArray data = gifLzw(f.pixels);
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, data.size() - at);
            g.append(char(n)).append(data.mid(at, n));
        }
        g.append(char(0));
    }
    g.append(char(0x3B));
    return g;
}

// Frames filled with one palette index each.
inline QByteArray gifSolid(int w, int h, const std::vector<std::pair<uint8_t, int>>& colourDelays) {
    std::vector<GifFrame> frames;
    for (auto [colour, delay] : colourDelays)
        frames.push_back({delay, std::vector<uint8_t>(size_t(w) * size_t(h), colour)});
    return gifBytes(w, h, frames);
}

inline uint32_t crc32(const QByteArray& bytes) {
    uint32_t c = 0xffffffffu;
    for (char ch : bytes) {
        c ^= uint8_t(ch);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG claiming w x h RGBA pixels that holds no pixel data.
inline QByteArray pngHeaderOnly(uint32_t w, uint32_t h) {
    auto be32 = [](QByteArray& b, uint32_t v) {
        b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    };
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr("IHDR");
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    be32(png, 13);
    png.append(ihdr);
    be32(png, crc32(ihdr));
    // A data chunk holding an empty compressed stream: the header is read
    // through, the pixels are missing.
    const QByteArray idat("IDAT\x78\x9c\x03\x00\x00\x00\x00\x01", 12);
    be32(png, 8);
    png.append(idat);
    be32(png, crc32(idat));
    be32(png, 0);
    png.append("IEND");
    be32(png, crc32("IEND"));
    return png;
}

inline QByteArray encode(const QImage& img, const char* format, int quality = 95) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format, quality);
    return bytes;
}

// The JPEG encoding of img with an EXIF block whose orientation tag is set.
inline QByteArray jpegWithOrientation(const QImage& img, int orientation) {
    QByteArray jpeg = encode(img, "jpeg");
    QByteArray app1(
        "\xFF\xE1\x00\x22"
        "Exif\0\0"
        "II\x2A\0\x08\0\0\0"
        "\x01\0"
        "\x12\x01\x03\0\x01\0\0\0",
        28);
    app1.append(char(orientation)).append(QByteArray(3, 0)).append(QByteArray(4, 0));
    jpeg.insert(2, app1);
    return jpeg;
}

// An animated WebP: each frame a solid colour of w x h encoded by Qt as a
// still WebP, wrapped in animation frames with the given delays (ms).
inline QByteArray webpAnimation(int w, int h,
                                const std::vector<std::pair<QRgb, int>>& colourDelays) {
    auto le = [](QByteArray& b, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.append(char((v >> (8 * i)) & 0xff));
    };
    auto chunk = [&](const char* tag, const QByteArray& payload) {
        QByteArray c(tag, 4);
        le(c, uint32_t(payload.size()), 4);
        c.append(payload);
        if (payload.size() & 1) c.append(char(0));
        return c;
    };
    QByteArray body("WEBP");
    QByteArray vp8x;
    le(vp8x, 0x02, 1);  // animation
    le(vp8x, 0, 3);
    le(vp8x, uint32_t(w - 1), 3);
    le(vp8x, uint32_t(h - 1), 3);
    body.append(chunk("VP8X", vp8x));
    QByteArray anim;
    le(anim, 0, 4);  // background
    le(anim, 0, 2);  // loop forever
    body.append(chunk("ANIM", anim));
    for (auto [colour, delay] : colourDelays) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        const QByteArray still = encode(img, "webp", 100);
        // The still file is RIFF, size, "WEBP", then its image chunk(s).
        QByteArray frame;
        le(frame, 0, 3);
        le(frame, 0, 3);
        le(frame, uint32_t(w - 1), 3);
        le(frame, uint32_t(h - 1), 3);
        le(frame, uint32_t(delay), 3);
        le(frame, 0x02, 1);  // no blending, no disposal
        frame.append(still.mid(12));
        body.append(chunk("ANMF", frame));
    }
    QByteArray riff("RIFF");
    le(riff, uint32_t(body.size()), 4);
    riff.append(body);
    return riff;
}

inline bool writeFile(const std::string& path, const QByteArray& bytes) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace orra::test
