/*
 * Checks that decoding through a DecoderPool of helper processes, installed with
 * orra::remoteDecoder, yields what in-process decoding yields, and how the pool copes with
 * failing, looping, cancelled, retiring and misreplying helpers. Each test writes its files into a
 * temporary directory and installs a pool, by default running MURA_DECODE_FAULTS_HELPER; TearDown
 * uninstalls it so the next test starts in-process. decodeAll gathers everything an ImageSource
 * reports, so a local and a remote decode of the same file can be compared field by field. A last
 * test checks how the MURA_SANDBOX variable is read.
 */
#include "decoder/decoder_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QColorSpace>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "engine/platform/color_lut.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"
#include "tests/engine/platform/format_fixtures.h"
#include "tests/engine/platform/test_images.h"
#include "tests/support/stderr_capture.h"

namespace mura::decoder {
namespace {

using orra::Image;
using orra::ImageProperties;
using orra::ImageSource;

// Everything an ImageSource tells about a file, with every frame's pixels.
struct Decoded {
    // Empty on success; otherwise the reason from createWithFile or from the source once a frame
    // fails.
    std::string error;
    std::string format;
    // width and height hold the properties of the last frame read.
    int count = 0, width = 0, height = 0;
    std::vector<double> delays;
    std::vector<QImage> frames;
    bool partial = false, alpha = false;
};

// A default QSize is invalid, so decodeToFit is called only when a fit is given, and before any
// property is read. Decoding stops at the first frame that fails, leaving partial and alpha at
// false.
Decoded decodeAll(const std::string& path, QSize fit = {}) {
    Decoded out;
    std::unique_ptr<ImageSource> src(ImageSource::createWithFile(path.c_str(), &out.error));
    if (!src) return out;
    if (fit.isValid()) src->decodeToFit(fit.width(), fit.height());
    out.format = src->format();
    out.count = src->count();
    for (int i = 0; i < src->count(); ++i) {
        ImageProperties p;
        EXPECT_TRUE(src->propertiesAtIndex(i, &p));
        out.width = p.pixelWidth;
        out.height = p.pixelHeight;
        // GIF delays are taken when present and the generic frame delay otherwise, so GIF and WebP
        // rows compare alike.
        out.delays.push_back(p.hasGIFDelayTime ? p.gifDelayTime : p.frameDelay);
        std::unique_ptr<Image> img(src->createImageAtIndex(i));
        if (!img) {
            out.error = src->error();
            return out;
        }
        // Converting every frame to ARGB32 lets samePixels compare four bytes per pixel whatever
        // format the decoder produced.
        out.frames.push_back(img->qimage().convertToFormat(QImage::Format_ARGB32));
    }
    out.partial = src->partial();
    out.alpha = src->hasAlpha();
    return out;
}

// The same pixels (a colour space Qt may have attached aside).
bool samePixels(const QImage& a, const QImage& b) {
    // Compares only width times four bytes of each row, skipping any row padding; that holds only
    // for 32-bit formats, which both callers convert to first.
    if (a.size() != b.size() || a.format() != b.format()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

class DecoderPoolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Passing null uninstalls the pool, so the next test decodes in-process again.
    void TearDown() override { orra::remoteDecoder(nullptr); }

    std::shared_ptr<DecoderPool> install(DecoderPool::Options options = {}) {
        if (options.helperPath.empty()) options.helperPath = MURA_DECODE_FAULTS_HELPER;
        std::string error;
        auto pool = DecoderPool::create(options, &error);
        // EXPECT rather than ASSERT, since the function returns a value; on failure a null pool is
        // installed and the test goes on.
        EXPECT_NE(pool, nullptr) << error;
        orra::remoteDecoder(pool);
        return pool;
    }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    std::string writeImage(const char* name, const QImage& img, const char* format) {
        EXPECT_TRUE(orra::test::writeFile(path(name), orra::test::encode(img, format)));
        return path(name);
    }
    // A photo-like picture: gradients both ways and a translucent disc.
    static QImage picture(int w, int h, bool alpha) {
        // Red ramps across, green down, blue stays 90; alpha ramps from 40, e.g. at x = 639 of 640
        // it is 40 + 639 * 200 / 640 = 239. The filled rectangle covers the middle half, for 640 x
        // 480 from (160, 120), 320 x 240.
        QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgba(x * 255 / w, y * 255 / h, 90, alpha ? 40 + x * 200 / w : 255));
        QPainter(&img).fillRect(w / 4, h / 4, w / 2, h / 2, QColor(200, 30, 60, alpha ? 128 : 255));
        return img;
    }

    QTemporaryDir dir;
};

TEST_F(DecoderPoolTest, HelpersDecodeWhatTheViewerWouldDecodeItself) {
    const QImage photo = picture(640, 480, false);
    QByteArray jpeg = orra::test::encode(photo, "jpeg");
    // Keeps the first two thirds of the JPEG's bytes; local[9] below expects the local decode of
    // it to be partial.
    ASSERT_TRUE(orra::test::writeFile(path("cut.jpg"), jpeg.left(jpeg.size() * 2 / 3)));
    QImage tagged = picture(64, 48, false);
    // An embedded Display P3 profile makes the decoders convert colour.
    tagged.setColorSpace(QColorSpace::DisplayP3);  // an embedded ICC profile to convert from
    ASSERT_TRUE(orra::test::writeFile(path("frames.gif"), orra::test::gifSolid(8, 6, {{1, 10}, {2, 25}, {3, 7}})));
    ASSERT_TRUE(orra::test::writeFile(path("frames.webp"),
                                orra::test::webpAnimation(8, 6, {{qRgb(255, 0, 0), 40}, {qRgb(0, 0, 255), 90}})));
    // The PNG is fed to external encoder tools; runTool reports failure, and the test then stops.
    const QString png = QString::fromStdString(writeImage("source.png", picture(200, 150, false), "png"));
    ASSERT_TRUE(orra::test::runTool("avifenc", {"-s", "8", png, QString::fromStdString(path("photo.avif"))}));
    ASSERT_TRUE(orra::test::runTool("cjxl", {png, QString::fromStdString(path("photo.jxl"))}));
    ASSERT_TRUE(orra::test::runTool("heif-enc", {"-o", QString::fromStdString(path("photo.heic")), png}));
    const struct Row {
        std::string file;
        QSize fit;
    } rows[] = {
        {writeImage("photo.jpg", photo, "jpeg"), {}},
        {writeImage("photo-fit.jpg", photo, "jpeg"), QSize(150, 100)},
        {writeImage("alpha.png", picture(300, 200, true), "png"), {}},
        {writeImage("alpha-fit.png", picture(300, 200, true), "png"), QSize(60, 40)},
        {writeImage("p3.png", tagged, "png"), {}},
        {writeImage("plain.bmp", picture(33, 17, false), "bmp"), {}},
        {writeImage("alpha.tif", picture(70, 50, true), "tiff"), {}},
        {writeImage("icon.ico", picture(32, 32, true), "ico"), {}},
        {writeImage("still.webp", picture(50, 40, true), "webp"), {}},
        {path("cut.jpg"), {}},
        {path("frames.gif"), {}},
        {path("frames.webp"), {}},
        {path("photo.avif"), {}},
        {path("photo.jxl"), QSize(100, 80)},
        {path("photo.heic"), {}},
    };
    // The local decodes all run before install, so they are in-process; the same calls after
    // install go through the helpers.
    std::vector<Decoded> local;
    for (const Row& row : rows) local.push_back(decodeAll(row.file, row.fit));
    auto pool = install();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].file);
        const Decoded remote = decodeAll(rows[i].file, rows[i].fit);
        const Decoded& here = local[i];
        // An error in the local decode ends the whole test, since a remote result cannot be judged
        // without it.
        ASSERT_EQ(here.error, "");
        EXPECT_EQ(remote.error, "");
        EXPECT_EQ(remote.format, here.format);
        EXPECT_EQ(remote.count, here.count);
        EXPECT_EQ(remote.width, here.width);
        EXPECT_EQ(remote.height, here.height);
        EXPECT_EQ(remote.delays, here.delays);
        EXPECT_EQ(remote.partial, here.partial);
        EXPECT_EQ(remote.alpha, here.alpha);
        ASSERT_EQ(remote.frames.size(), here.frames.size());
        for (size_t f = 0; f < here.frames.size(); ++f)
            EXPECT_TRUE(samePixels(remote.frames[f], here.frames[f])) << "frame " << f;
    }
    // Indexes 9 and 10 are cut.jpg and frames.gif in the order of rows; reordering rows must move
    // them.
    EXPECT_TRUE(local[9].partial);  // the cut JPEG is a row that means something
    EXPECT_EQ(local[10].count, 3);
    // Every file, including the cut one, decoded without any helper failing.
    EXPECT_EQ(pool->helperFaults(), 0);
}

TEST_F(DecoderPoolTest, AConversionLeftForDrawingComesWithItsTableSharedAcrossImages) {
    QImage tagged = picture(64, 48, false);
    tagged.setColorSpace(QColorSpace::DisplayP3);
    const std::string first = writeImage("p3.png", tagged, "png");
    const std::string second = writeImage("p3-too.png", tagged, "png");
    auto decodeForDrawing = [](const std::string& file) {
        std::unique_ptr<ImageSource> src(ImageSource::createWithFile(file.c_str()));
        EXPECT_NE(src, nullptr);
        if (!src) return std::unique_ptr<Image>();
        // Leaves colour conversion for drawing time, so the image carries a colour table instead
        // of converted pixels.
        src->convertWhenDrawn(true);
        return std::unique_ptr<Image>(src->createImageAtIndex(0));
    };
    const std::unique_ptr<Image> here = decodeForDrawing(first);
    ASSERT_NE(here, nullptr);
    ASSERT_NE(here->colorLut(), nullptr);
    auto pool = install();
    const std::unique_ptr<Image> remote = decodeForDrawing(first);
    const std::unique_ptr<Image> again = decodeForDrawing(second);
    ASSERT_NE(remote, nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(remote->colorLut(), nullptr);
    EXPECT_EQ(remote->colorLut()->size, here->colorLut()->size);
    EXPECT_EQ(remote->colorLut()->rgb, here->colorLut()->rgb);
    // Pointer equality: two images from different files with the same profile share one table.
    EXPECT_EQ(remote->colorLut(), again->colorLut());  // one table, as in-process
    EXPECT_TRUE(samePixels(remote->qimage().convertToFormat(QImage::Format_ARGB32),
                           here->qimage().convertToFormat(QImage::Format_ARGB32)));
}

TEST_F(DecoderPoolTest, FailuresOfTheFileStayTheFilesReasons) {
    ASSERT_TRUE(orra::test::writeFile(path("words.jpg"), "just some words, not an image\n"));
    // A header that only claims 100000 x 100000 pixels, refused for its size.
    ASSERT_TRUE(orra::test::writeFile(path("huge.png"), orra::test::pngHeaderOnly(100000, 100000)));
    auto pool = install();
    // Reasons are searched as substrings, so the size reason need only match the start of the
    // message.
    for (const auto& [name, reason] : {std::pair{"words.jpg", "not an image file"},
                                       std::pair{"huge.png", "image too large (100000x100000"}}) {
        std::string error;
        EXPECT_EQ(std::unique_ptr<ImageSource>(ImageSource::createWithFile(path(name).c_str(), &error)),
                  nullptr);
        EXPECT_NE(error.find(reason), std::string::npos) << name << ": " << error;
    }
    // Refusing a file is the helper's job, not a fault: it stays in service.
    EXPECT_EQ(pool->helperFaults(), 0);
}

TEST_F(DecoderPoolTest, AHelpersFaultFailsItsImageAndTheNextDecodesInAFreshHelper) {
    const std::string good = writeImage("good.png", picture(40, 30, false), "png");
    const QImage expected = QImage(QString::fromStdString(good)).convertToFormat(QImage::Format_ARGB32);
    const struct Row {
        Fault fault;
        const char* reason;
        const char* logged;  // on standard error, by Mura or the helper
    } rows[] = {
        {Fault::Crash, "the decoder crashed", ""},
        {Fault::Allocate, "the decoder ran out of memory", ""},
        {Fault::OpenToWrite, "the decoder was stopped by its sandbox (openat)", "system call openat"},
        {Fault::Socket, "the decoder was stopped by its sandbox (socket)", "system call socket"},
        {Fault::Exec, "the decoder was stopped by its sandbox (execve)", "system call execve"},
        {Fault::Loop, "the decoder stopped answering", ""},
    };
    // With one helper, the injected failure hits the helper serving the next request, and its
    // replacement shows in helpersStarted.
    DecoderPool::Options options;
    options.helpers = 1;
    auto pool = install(options);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        const int faults = pool->helperFaults();
        const int started = pool->helpersStarted();
        // Arms a failure for the next request; the error must then equal the row's reason exactly.
        pool->injectFault(row.fault);
        std::string error;
        // Standard error is captured during the failing decode; an empty logged string is found in
        // any text, so those rows check nothing there.
        testsupport::StderrCapture log;
        EXPECT_EQ(std::unique_ptr<ImageSource>(ImageSource::createWithFile(good.c_str(), &error)),
                  nullptr);
        EXPECT_EQ(error, row.reason);
        EXPECT_NE(log.text().find(row.logged), std::string::npos) << log.text();
        EXPECT_EQ(pool->helperFaults(), faults + 1);
        EXPECT_GT(pool->helpersStarted(), started);

        // The same file decodes in the next helper.
        const Decoded next = decodeAll(good);
        EXPECT_EQ(next.error, "");
        ASSERT_EQ(next.frames.size(), 1u);
        EXPECT_TRUE(samePixels(next.frames[0], expected));
    }
    // A fault while the pixels decode, after the header came back well.
    std::unique_ptr<ImageSource> src(ImageSource::createWithFile(good.c_str()));
    ASSERT_NE(src, nullptr);
    pool->injectFault(Fault::Crash);
    EXPECT_EQ(std::unique_ptr<Image>(src->createImageAtIndex(0)), nullptr);
    EXPECT_EQ(src->error(), "the decoder crashed");
    EXPECT_NE(std::unique_ptr<Image>(src->createImageAtIndex(0)), nullptr);
}

TEST_F(DecoderPoolTest, ACancelledDecodeIsAbandonedAndItsHelperKilled) {
    const std::string good = writeImage("good.png", picture(40, 30, false), "png");
    DecoderPool::Options options;
    options.helpers = 1;
    auto pool = install(options);
    std::unique_ptr<ImageSource> src(ImageSource::createWithFile(good.c_str()));
    ASSERT_NE(src, nullptr);
    const std::vector<pid_t> before = pool->helperPids();
    ASSERT_EQ(before.size(), 1u);
    // The source checks this shared flag while it waits; another thread sets it while the main
    // thread is blocked on the looping helper.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    src->cancelFlag(cancel);
    pool->injectFault(Fault::Loop);  // a decode that would never end
    std::thread stop([cancel] { cancel->store(true); });
    EXPECT_EQ(std::unique_ptr<Image>(src->createImageAtIndex(0)), nullptr);
    stop.join();
    EXPECT_TRUE(src->cancelled());
    // A cancelled decode carries no error and does not count as a helper failure.
    EXPECT_EQ(src->error(), "");
    EXPECT_EQ(pool->helperFaults(), 0);
    // The looping helper is gone (waited for: no zombie either), another took its place.
    EXPECT_NE(::kill(before[0], 0), 0);
    EXPECT_EQ(pool->helperPids().size(), 1u);
    EXPECT_NE(pool->helperPids()[0], before[0]);
    // With the flag cleared, the same source decodes normally again.
    src->cancelFlag(nullptr);
    EXPECT_NE(std::unique_ptr<Image>(src->createImageAtIndex(0)), nullptr);
}

TEST_F(DecoderPoolTest, HelpersServeManyDecodesAndRetireAfterTheirShare) {
    const std::string good = writeImage("good.png", picture(40, 30, false), "png");
    const struct Row {
        int decodesPerHelper;
        int expectedStarted;
    // 10 images: 20 requests, a header and a decode each. Four a helper: five
    // helpers serve them, and a sixth is waiting when the fifth retires.
    } rows[] = {{1000, 1}, {4, 6}};
    // Each row installs a fresh pool with its own per-helper quota, replacing the last one.
    for (const Row& row : rows) {
        DecoderPool::Options options;
        options.helpers = 1;
        options.decodesPerHelper = row.decodesPerHelper;
        auto pool = install(options);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(decodeAll(good).error, "");
        EXPECT_EQ(pool->helpersStarted(), row.expectedStarted) << row.decodesPerHelper;
        EXPECT_EQ(pool->helperPids().size(), 1u);
        EXPECT_EQ(pool->helperFaults(), 0);
    }
}

TEST_F(DecoderPoolTest, AHelpersRepliesAreCheckedBeforeAnyByteIsUsed) {
    const std::string good = writeImage("good.png", picture(40, 30, false), "png");
    // "good" shows the stand-in itself works: its 2 x 1 image comes through.
    const char* lies[] = {"good", "unsealed", "short", "stride", "format", "frames", "id", "size", "lengths"};
    for (const char* lie : lies) {
        SCOPED_TRACE(lie);
        ::setenv("MURA_LYING_HELPER", lie, 1);
        DecoderPool::Options options;
        options.helperPath = MURA_LYING_HELPER;
        options.helpers = 1;
        auto pool = install(options);
        const Decoded decoded = decodeAll(good);
        if (std::strcmp(lie, "good") == 0) {
            EXPECT_EQ(decoded.error, "");
            ASSERT_EQ(decoded.frames.size(), 1u);
            EXPECT_EQ(decoded.frames[0].size(), QSize(2, 1));
            EXPECT_EQ(decoded.frames[0].pixel(1, 0), 0xff404040u);
        } else {
            EXPECT_EQ(decoded.error, "the decoder answered nonsense");
            // A malformed reply counts against the helper, unlike a refused file in the test
            // above.
            EXPECT_GT(pool->helperFaults(), 0);
        }
    }
    ::unsetenv("MURA_LYING_HELPER");
}

TEST_F(DecoderPoolTest, HelpersOutliveTheThreadsThatStartedThem) {
    const std::string good = writeImage("good.png", picture(40, 30, false), "png");
    std::shared_ptr<DecoderPool> pool;
    // Worker threads come and go; the helpers they started stay.
    std::thread([&] { pool = install(); }).join();
    std::thread([&] { EXPECT_EQ(decodeAll(good).error, ""); }).join();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(decodeAll(good).error, "");
    EXPECT_EQ(pool->helperFaults(), 0);
}

TEST(DecoderSandboxTest, SwitchedOnOnlyByMuraSandbox) {
    const struct Row {
        const char* value;
        bool on;
    } rows[] = {{nullptr, false}, {"", false}, {"0", false}, {"off", false},
                {"1", true},      {"on", true}, {"yes", true}};
    // Only the listed values are checked: unset, empty, "0" and "off" read as off; "1", "on" and
    // "yes" as on. The variable is unset afterwards so later tests see none.
    for (const Row& row : rows) {
        if (row.value)
            ::setenv("MURA_SANDBOX", row.value, 1);
        else
            ::unsetenv("MURA_SANDBOX");
        EXPECT_EQ(sandboxWantedByEnvironment(), row.on) << (row.value ? row.value : "unset");
    }
    ::unsetenv("MURA_SANDBOX");
}

}  // namespace
}  // namespace mura::decoder
