// Decoding speed of the engine's image services beside the bare decoders, in
// the same run on the same files: a 24-megapixel JPEG (libjpeg-turbo's djpeg
// writing to /dev/null, and libjpeg decoding into memory), a 24-megapixel PNG
// (libpng's own read into BGRA) and a 200-frame GIF (Qt's GIF reader frame by
// frame), each also beside Qt's QImageReader; a 12-megapixel HEIC, AVIF and
// JPEG XL beside the formats' own command-line decoders (heif-convert, avifdec,
// djxl); and the colour conversion of a 24-megapixel JPEG tagged Display P3
// beside the same JPEG untagged: decoded for the CPU (converted at once) and
// for drawing (converted by the GL through a lookup table), the table's making
// and the draw's cost with and without it. The inputs are made in a temporary
// folder first. Prints megapixels per second and our/bare ratios.

#include <fcntl.h>
// jpeglib.h uses FILE and size_t without including their headers.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/gl/gl.h"
#include "engine/gl/texture.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/platform/color_info.h"
#include "engine/platform/color_manager.h"
#include "engine/platform/image_source.h"
#include "engine/scene.h"
#include "engine/util/bitmap.h"
#include "tests/engine/platform/test_images.h"

extern char** environ;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;  // 24 megapixels
constexpr int kGifWidth = 640, kGifHeight = 480, kGifFrames = 200;
constexpr int kRuns = 5;

struct Timing {
    double ours = 1e30, bare = 1e30;
    bool ok = true;
};

// CPU seconds used so far by this process (all its threads) and by the
// child processes it has waited for. Wall time would mostly measure the other
// work on a shared machine.
double cpuSeconds() {
    auto add = [](const rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return add(self) + add(children);
}

// Runs both in turn kRuns times and keeps each one's least CPU time.
Timing compare(const std::function<bool()>& ours, const std::function<bool()>& bare) {
    Timing t;
    for (int i = 0; i < kRuns; ++i) {
        for (int which = 0; which < 2; ++which) {
            const double start = cpuSeconds();
            const bool good = which == 0 ? ours() : bare();
            const double took = cpuSeconds() - start;
            if (!good) t.ok = false;
            double& best = which == 0 ? t.ours : t.bare;
            best = std::min(best, took);
        }
    }
    return t;
}

// A photo-like picture: smooth gradients with fine noise.
QImage photo() {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    std::mt19937 rng(7);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int n = int(rng() & 15);
            row[x] = qRgb((x * 255 / kWidth + n) & 0xff, (y * 255 / kHeight + n) & 0xff,
                          ((x + y) / 40 + n) & 0xff);
        }
    }
    return img;
}

bool ours(const std::string& path) {
    std::unique_ptr<orra::Bitmap> bitmap(orra::Bitmap::createFromFile(path.c_str()));
    return bitmap && bitmap->width() == kWidth && bitmap->height() == kHeight;
}

// The first image decoded as the viewer's sprites decode it: 8-bit colours
// left for the draw to convert.
bool oursForDrawing(const std::string& path) {
    std::unique_ptr<orra::ImageSource> source(orra::ImageSource::createWithFile(path.c_str()));
    if (!source) return false;
    source->convertWhenDrawn(true);
    std::unique_ptr<orra::Bitmap> bitmap(
        orra::Bitmap::createFromCGImageSourceAtIndex(source.get(), 0));
    return bitmap && bitmap->width() == kWidth && bitmap->height() == kHeight;
}

// The draw's share: the 24-megapixel photo fitted into a 1920 x 1080
// offscreen frame, through its table and without one (the untagged file), in
// wall time per frame (the GL may run on other threads or the GPU). Medians.
bool drawRows(const std::string& tagged, const std::string& untagged) {
    orra::Context* context = orra::Context::create();  // the scene's
    if (!context) {
        std::printf("no headless GL context: no draw rows\n");
        return true;
    }
    constexpr int w = 1920, h = 1080, frames = 30;
    std::unique_ptr<orra::Scene> scene(
        orra::Scene::createWith(context, orra::Drawable::create(w, h, 0)));
    if (!scene) return false;
    std::printf("\nGL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    auto frameTime = [&](const std::string& path, bool* converted) {
        orra::SpriteNode node;
        node.sprite(orra::ImageSprite::createFromFile(path.c_str()));
        if (!node.sprite()) return -1.0;
        orra::Texture* texture = node.sprite()->textureAtFrame(0);
        *converted = texture && texture->colorLut();
        node.size(float(h) * kWidth / kHeight, float(h), 0);
        scene->addNode(&node);
        scene->view3D();
        std::vector<double> times;
        for (int i = 0; i < frames + 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            scene->renderAtTime(0);
            scene->drawable()->finish();
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (i >= 3) times.push_back(took);
        }
        scene->removeNode(&node);
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    bool convertedTagged = false, convertedPlain = true;
    const double withTable = frameTime(tagged, &convertedTagged);
    const double without = frameTime(untagged, &convertedPlain);
    const bool ok = withTable > 0 && without > 0 && convertedTagged && !convertedPlain;
    std::printf(
        "draw  through the table %7.2f ms/frame   without (untagged) %7.2f ms/frame   ratio "
        "%.3f%s\n",
        withTable * 1e3, without * 1e3, withTable / without, ok ? "" : "   [DRAW FAILED]");
    return ok;
}

// Runs a program to its end with its output discarded; true when it exits with 0.
bool spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool djpeg(const std::string& path) { return spawn({"djpeg", "-outfile", "/dev/null", path}); }

bool oursAt(const std::string& path, int w, int h) {
    std::unique_ptr<orra::Bitmap> bitmap(orra::Bitmap::createFromFile(path.c_str()));
    return bitmap && bitmap->width() == w && bitmap->height() == h;
}

// libjpeg decoding the whole image into memory, as a viewer must keep it.
bool libjpeg(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.readAll();
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    std::vector<unsigned char> pixels(size_t(cinfo.output_width) * cinfo.output_height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return cinfo.output_width == unsigned(kWidth);
}

bool libpng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    png_image_free(&image);
    return ok && image.width == unsigned(kWidth);
}

bool qtReader(const std::string& path, int frames) {
    QImageReader reader(QString::fromStdString(path));
    int n = 0;
    QImage img;
    while (n < frames && reader.read(&img)) ++n;
    return n == frames;
}

bool oursAllFrames(const std::string& path) {
    std::unique_ptr<orra::ImageSource> source(orra::ImageSource::createWithFile(path.c_str()));
    if (!source || source->count() != kGifFrames) return false;
    for (int i = 0; i < kGifFrames; ++i) {
        std::unique_ptr<orra::Bitmap> frame(
            orra::Bitmap::createFromCGImageSourceAtIndex(source.get(), i));
        if (!frame) return false;
    }
    return true;
}

void row(const char* what, double megapixels, const Timing& t, const char* bareName) {
    const double oursS = t.ours, bareS = t.bare;
    const bool ok = t.ok;
    std::printf(
        "%-5s ours %7.1f MP/s (%6.3f s CPU)   %-18s %7.1f MP/s (%6.3f s CPU)   ours/bare CPU "
        "%.3f%s\n",
        what, megapixels / oursS, oursS, bareName, megapixels / bareS, bareS, oursS / bareS,
        ok ? "" : "   [DECODE FAILED]");
}

}  // namespace

int main(int argc, char** argv) {
    // "colour": only the colour conversion's rows.
    const bool colourOnly = argc > 1 && std::string(argv[1]) == "colour";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    const std::string jpeg = dir.filePath("photo.jpg").toStdString();
    const std::string png = dir.filePath("photo.png").toStdString();
    const std::string gif = dir.filePath("anim.gif").toStdString();

    std::printf("making inputs in %s ...\n", dir.path().toUtf8().constData());
    {
        const QImage img = photo();
        if (!img.save(QString::fromStdString(jpeg), "jpeg", 90) ||
            !img.save(QString::fromStdString(png), "png", 50)) {
            std::fprintf(stderr, "cannot write the inputs\n");
            return 1;
        }
        std::vector<orra::test::GifFrame> frames;
        std::mt19937 rng(3);
        for (int f = 0; f < kGifFrames; ++f) {
            orra::test::GifFrame frame{4, std::vector<uint8_t>(size_t(kGifWidth) * kGifHeight)};
            for (size_t i = 0; i < frame.pixels.size(); ++i)
                frame.pixels[i] = uint8_t((i / 8 + size_t(f) * 3 + (rng() & 7)) & 0xff);
            frames.push_back(std::move(frame));
        }
        if (!orra::test::writeFile(gif, orra::test::gifBytes(kGifWidth, kGifHeight, frames)))
            return 1;
    }
    const double mp = double(kWidth) * kHeight / 1e6;
    const double gifMp = double(kGifWidth) * kGifHeight * kGifFrames / 1e6;
    std::printf(
        "CPU time, least of %d runs each (the bare decoders' child processes included); "
        "'ours' yields premultiplied BGRA bitmaps\n\n",
        kRuns);

    if (!colourOnly) {
        row("JPEG", mp, compare([&] { return ours(jpeg); }, [&] { return djpeg(jpeg); }),
            "djpeg >/dev/null");
        row("JPEG", mp, compare([&] { return ours(jpeg); }, [&] { return libjpeg(jpeg); }),
            "libjpeg in memory");
        row("JPEG", mp, compare([&] { return ours(jpeg); }, [&] { return qtReader(jpeg, 1); }),
            "QImageReader");
        row("PNG", mp, compare([&] { return ours(png); }, [&] { return libpng(png); }),
            "libpng BGRA");
        row("PNG", mp, compare([&] { return ours(png); }, [&] { return qtReader(png, 1); }),
            "QImageReader");
        row("GIF", gifMp,
            compare([&] { return oursAllFrames(gif); }, [&] { return qtReader(gif, kGifFrames); }),
            "QImageReader");

        // 12 megapixels in the newer formats, each beside its own library's
        // command-line decoder writing raw samples (Y4M: YUV, no RGB conversion;
        // PPM for JPEG XL) to a file in the same temporary folder.
        const int w12 = 4000, h12 = 3000;
        const double mp12 = double(w12) * h12 / 1e6;
        const std::string png12 = dir.filePath("photo12.png").toStdString();
        const std::string heic = dir.filePath("photo.heic").toStdString();
        const std::string avif = dir.filePath("photo.avif").toStdString();
        const std::string jxl = dir.filePath("photo.jxl").toStdString();
        const std::string y4m = dir.filePath("out.y4m").toStdString();
        const std::string ppm = dir.filePath("out.ppm").toStdString();
        std::printf("\nencoding 12-megapixel HEIC, AVIF and JPEG XL inputs ...\n");
        if (!photo().copy(0, 0, w12, h12).save(QString::fromStdString(png12), "png", 10) ||
            !spawn({"heif-enc", "-q", "80", png12, "-o", heic}) ||
            !spawn({"avifenc", "-s", "8", "-j", "2", "--min", "20", "--max", "30", png12, avif}) ||
            !spawn({"cjxl", "-d", "1", "-e", "3", png12, jxl})) {
            std::fprintf(
                stderr,
                "cannot make the HEIC, AVIF and JPEG XL inputs (heif-enc, avifenc, cjxl)\n");
            return 1;
        }
        row("HEIC", mp12,
            compare([&] { return oursAt(heic, w12, h12); },
                    [&] {
                        return spawn({"heif-convert", heic, y4m});
                    }),
            "heif-convert y4m");
        row("AVIF", mp12,
            compare([&] { return oursAt(avif, w12, h12); },
                    [&] {
                        return spawn({"avifdec", "-j", "2", avif, y4m});
                    }),
            "avifdec -j 2 y4m");
        row("JXL", mp12,
            compare([&] { return oursAt(jxl, w12, h12); },
                    [&] {
                        return spawn({"djxl", jxl, ppm});
                    }),
            "djxl ppm");
    }

    // Colour conversion: the 24-megapixel JPEG tagged Display P3 (converted to
    // sRGB after decoding) beside the same pixels untagged.
    const std::string p3 = dir.filePath("photo-p3.jpg").toStdString();
    {
        QImage img = photo();
        img.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        if (!img.save(QString::fromStdString(p3), "jpeg", 90)) return 1;
    }
    // The lookup table a profile's conversion is drawn through, made once per
    // profile (the first decode of a file with it pays it).
    {
        QFile file(QString::fromStdString(p3));
        if (!file.open(QIODevice::ReadOnly)) return 1;
        const QByteArray bytes = file.read(1 << 20);
        const orra::ColorInfo info = orra::ColorManager::embeddedColor(
            reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
        const double start = cpuSeconds();
        const bool made = orra::ColorManager::displayLut(info) != nullptr;
        std::printf("P3    table of the conversion (%d^3, once per profile): %.1f ms CPU%s\n",
                    orra::ColorManager::kLutSize, (cpuSeconds() - start) * 1e3,
                    made ? "" : "   [NO TABLE]");
    }
    // Decoded for the CPU (converted by lcms at once), and decoded as the
    // viewer's textures take it (converted by the GL as it draws).
    row("P3", mp, compare([&] { return ours(p3); }, [&] { return ours(jpeg); }),
        "same JPEG untagged");
    row("P3GL", mp,
        compare([&] { return oursForDrawing(p3); }, [&] { return oursForDrawing(jpeg); }),
        "same JPEG untagged");
    return drawRows(p3, jpeg) ? 0 : 1;
}
