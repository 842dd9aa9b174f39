// viewers-fixtures: writes the images bench/viewers/run.sh shows.
//
//   viewers-fixtures <dir>
//
// small.png      800 x 600, orange
// big.jpg        6000 x 4000 (24 MP), orange
// photos/        a 1920 x 1080 orange JPEG and a teal one; run.sh links them
//                into folders of any size
// pages/a.jpg, b.jpg  6000 x 4000 JPEGs, orange and teal, for paging
// anim.gif       100 frames of 480 x 270, 10 fps, orange and teal alternating
// long1080.gif   1,000 frames of 1920 x 1080, 25 fps, orange and teal alternating
// photos/pa.jpg, pb.jpg  1920 x 1080 photo-like JPEGs (smooth shapes, light and
//                shade, fine detail; no noise) under an orange, a teal sky: the
//                top fifth is that colour, so the probe sees which one shows
// export/img0..9.jpg  ten 1920 x 1080 photo-like JPEGs for the export
// heavy/f000..099.png  100 photo-like frames of 640 x 480 panning over one
//                scene under an orange band; run.sh makes them a 25 fps GIF
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const QColor kOrange(0xff, 0x80, 0x00), kTeal(0x00, 0x80, 0x80);

// A photo-like image: the colour with a band of detail across the middle, so
// the JPEG is not trivially small.
bool writeJpeg(const QString& path, int w, int h, QColor color) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QPainter p(&img);
    for (int x = 0; x < w; x += 7)
        p.fillRect(x, h / 2 - h / 20, 3, h / 10, QColor::fromHsv((x * 13) % 360, 180, 220));
    p.end();
    return img.save(path, "JPEG", 90);
}

// A scene of soft shapes in light and shade with fine, smooth detail (no noise):
// costs a JPEG encoder and decoder about what a photo does. `sky`, when valid,
// is the colour of the top fifth.
QImage photoLike(int w, int h, quint32 seed, QColor sky) {
    QRandomGenerator rng(seed);
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, 0, h);
    ground.setColorAt(0, QColor::fromHsv(int(rng.bounded(360)), 90, 200));
    ground.setColorAt(1, QColor::fromHsv(int(rng.bounded(360)), 160, 60));
    p.fillRect(img.rect(), ground);
    for (int i = 0; i < 60; ++i) {
        const QPointF c(rng.bounded(w), rng.bounded(h));
        const double r = (0.03 + rng.bounded(0.25)) * w;
        QRadialGradient g(c, r);
        QColor in = QColor::fromHsv(int(rng.bounded(360)), 60 + int(rng.bounded(180)),
                                    40 + int(rng.bounded(215)), 200);
        QColor out = in;
        out.setAlpha(0);
        g.setColorAt(0, in);
        g.setColorAt(0.6 + rng.bounded(0.3), out);
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawEllipse(c, r, r * (0.4 + rng.bounded(1.2)));
    }
    p.end();
    // Fine detail, as leaves or fabric give: waves of a few pixels whose strength
    // drifts across the picture.
    const double fx = 0.7 + rng.bounded(0.6), fy = 0.5 + rng.bounded(0.6);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double strength = 10 * (1 + std::sin(x * 0.004 + y * 0.003));
            const int d = int(strength * std::sin(x * fx + std::sin(y * 0.05) * 3) *
                              std::cos(y * fy + std::sin(x * 0.03) * 2));
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                           std::clamp(qBlue(c) + d, 0, 255));
        }
    }
    if (sky.isValid()) {
        QPainter top(&img);
        top.fillRect(0, 0, w, h / 5, sky);
    }
    return img;
}

// An animated GIF of `count` solid frames alternating between two colours,
// each shown for delayCs hundredths of a second, looping. Each frame is
// compressed with a real LZW coder (a solid 1080p frame takes a few kB), so
// that every viewer's GIF decoder reads it at its ordinary speed.
bool writeGif(const QString& path, int w, int h, QColor a, QColor b, int count, int delayCs) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    auto u16 = [&out](int v) {
        out.push_back(v & 255);
        out.push_back((v >> 8) & 255);
    };
    u16(w);
    u16(h);
    out.insert(out.end(), {0xF1, 0, 0});  // global table of 4 colours
    for (QColor c : {a, b, QColor(0, 0, 0), QColor(0, 0, 0)})
        out.insert(out.end(), {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())});
    const char* loop = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
    out.insert(out.end(), loop, loop + 19);
    constexpr int kMinCode = 2, kClear = 1 << kMinCode, kEoi = kClear + 1;
    std::vector<int> table(4096 * 4);  // (prefix code, colour) -> code, 0 for none
    for (int f = 0; f < count; ++f) {
        out.insert(out.end(), {0x21, 0xF9, 0x04, 0x00});
        u16(delayCs);
        out.insert(out.end(), {0, 0, 0x2C});
        u16(0), u16(0), u16(w), u16(h);
        out.push_back(0);
        out.push_back(kMinCode);
        std::vector<uint8_t> data;
        uint32_t acc = 0;
        int n = 0, width = kMinCode + 1, last = kEoi;
        auto put = [&](int code) {
            acc |= uint32_t(code) << n;
            n += width;
            while (n >= 8) {
                data.push_back(acc & 255);
                acc >>= 8;
                n -= 8;
            }
        };
        auto reset = [&] {
            std::fill(table.begin(), table.end(), 0);
            width = kMinCode + 1;
            last = kEoi;
        };
        reset();
        put(kClear);
        const int colour = f % 2;
        int prefix = colour;
        for (int i = 1; i < w * h; ++i) {
            int& next = table[size_t(prefix * 4 + colour)];
            if (next) {
                prefix = next;
                continue;
            }
            put(prefix);
            next = ++last;
            if (last >= (1 << width) && width < 12) ++width;
            if (last == 4095) {
                put(kClear);
                reset();
            }
            prefix = colour;
        }
        put(prefix);
        put(kEoi);
        if (n > 0) data.push_back(acc & 255);
        for (size_t i = 0; i < data.size(); i += 255) {
            const size_t len = std::min<size_t>(255, data.size() - i);
            out.push_back(uint8_t(len));
            out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + len));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(reinterpret_cast<const char*>(out.data()),
                                                         qint64(out.size())) == qint64(out.size());
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: viewers-fixtures <dir>\n");
        return 2;
    }
    const QString dir = argv[1];
    QDir().mkpath(dir + "/photos");
    QDir().mkpath(dir + "/pages");
    QImage small(800, 600, QImage::Format_RGB32);
    small.fill(kOrange);
    bool ok = small.save(dir + "/small.png") && writeJpeg(dir + "/big.jpg", 6000, 4000, kOrange) &&
              writeJpeg(dir + "/photos/a.jpg", 1920, 1080, kOrange) &&
              writeJpeg(dir + "/photos/b.jpg", 1920, 1080, kTeal) &&
              writeJpeg(dir + "/pages/a.jpg", 6000, 4000, kOrange) &&
              writeJpeg(dir + "/pages/b.jpg", 6000, 4000, kTeal);
    ok = ok && writeGif(dir + "/anim.gif", 480, 270, kOrange, kTeal, 100, 10) &&
         writeGif(dir + "/long1080.gif", 1920, 1080, kOrange, kTeal, 1000, 4);
    ok = ok && photoLike(1920, 1080, 1, kOrange).save(dir + "/photos/pa.jpg", "JPEG", 90) &&
         photoLike(1920, 1080, 2, kTeal).save(dir + "/photos/pb.jpg", "JPEG", 90);
    QDir().mkpath(dir + "/export");
    for (int k = 0; ok && k < 10; ++k)
        ok = photoLike(1920, 1080, 100 + quint32(k), QColor())
                 .save(dir + QStringLiteral("/export/img%1.jpg").arg(k), "JPEG", 90);
    // The heavy animation pans across one large scene, four pixels a frame across, two down.
    QDir().mkpath(dir + "/heavy");
    const QImage scene = photoLike(1280, 960, 7, QColor());
    for (int f = 0; ok && f < 100; ++f) {
        QImage frame = scene.copy(f * 4, f * 2, 640, 480);
        QPainter(&frame).fillRect(0, 0, 640, 64, kOrange);
        ok = frame.save(dir + QStringLiteral("/heavy/f%1.png").arg(f, 3, 10, QLatin1Char('0')));
    }
    return ok ? 0 : 1;
}
