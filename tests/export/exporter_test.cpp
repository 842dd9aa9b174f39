// The exporter end to end: clip layout, transitions, background, cancelling and bad
// input, checked by reading the written MP4 back with libavformat.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "engine/timing.h"
#include "export/video_asset.h"
#include "export/video_exporter.h"
#include "tests/export/export_test_support.h"
#include "tests/export/video_probe.h"

using exporttest::path;
using exporttest::runExport;
using Status = VideoExporter::Status;

namespace {

class ExporterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string image(const char* name, QColor color, int w = 640, int h = 480) {
        const std::string p = path(dir, name);
        EXPECT_TRUE(testimages::writeSolid(QString::fromStdString(p), w, h, color));
        return p;
    }
    QTemporaryDir dir;
};

const std::vector<std::pair<double, double>> kCentre = {{0.5, 0.5}};

}  // namespace

// Clip times for the documented examples, and the frame counts they give.
TEST_F(ExporterTest, ClipsOverlapByTheTransitionAndGiveTheFrameCount) {
    struct Row {
        int transition;
        int files;
        std::vector<double> begins;
        double duration;
        int frames;
    };
    const Row rows[] = {
        {1, 3, {0, 2.4, 4.8}, 7.8, 235},
        {2, 3, {0, 2.4, 4.8}, 7.8, 235},
        {0, 3, {0, 3, 6}, 9, 271},
        {1, 1, {0}, 3, 91},
        {2, 1, {0}, 3, 91},
    };
    const std::string file = image("a.png", Qt::red);
    for (const Row& row : rows) {
        SCOPED_TRACE("transition " + std::to_string(row.transition) + ", files " +
                     std::to_string(row.files));
        auto exporter = VideoExporter::create(640, 480);
        ASSERT_NE(exporter, nullptr);
        exporter->transition(row.transition);
        for (int i = 0; i < row.files; ++i) exporter->addFile(file);
        exporter->setupTransitions();
        const auto& clips = exporter->asset()->clips();
        ASSERT_EQ(clips.size(), row.begins.size());
        for (size_t i = 0; i < clips.size(); ++i) {
            EXPECT_NEAR(clips[i]->beginTime(), row.begins[i], 1e-9);
            EXPECT_DOUBLE_EQ(clips[i]->duration(), 3.0);
        }
        EXPECT_NEAR(exporter->asset()->duration(), row.duration, 1e-9);
        EXPECT_EQ(int(exporter->asset()->duration() * 30 + 1 + 1e-6), row.frames);
    }
}

// GIF clips last their whole animation only when asked, and only GIFs.
TEST_F(ExporterTest, GifExportTypeLengthensOnlyLongGifs) {
    const std::string gif5 = path(dir, "five.gif"), gif2 = path(dir, "two.gif");
    ASSERT_TRUE(
        testimages::writeGif(QString::fromStdString(gif5), 8, 8, {Qt::red, Qt::green}, {250, 250}));
    ASSERT_TRUE(
        testimages::writeGif(QString::fromStdString(gif2), 8, 8, {Qt::red, Qt::green}, {100, 100}));
    const std::string png = image("still.png", Qt::blue, 8, 8);
    struct Row {
        int type;
        std::string file;
        double duration;
    };
    const Row rows[] = {{1, gif5, 5}, {1, gif2, 3}, {0, gif5, 3}, {1, png, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file + " type " + std::to_string(row.type));
        auto exporter = VideoExporter::create(640, 480);
        exporter->transition(0);
        exporter->gifExportType(row.type);
        exporter->addFile(row.file);
        exporter->addFile(png);
        const auto& clips = exporter->asset()->clips();
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_DOUBLE_EQ(clips[0]->duration(), row.duration);
        EXPECT_DOUBLE_EQ(clips[1]->beginTime(), row.duration);
    }
}

// The written file: one H.264 track, 30 fps, the size, every frame, key frames at
// most 90 apart, no B-frames; fade from half opacity, the cross-fade halfway, the
// last image in the last frame, all upright.
TEST_F(ExporterTest, FadeVideoReadsBackFrameByFrame) {
    const std::string first = path(dir, "first.png");
    ASSERT_TRUE(
        exporttest::writeTopBottom(QString::fromStdString(first), 640, 480, Qt::red, Qt::yellow));
    auto exporter = VideoExporter::create(640, 480);
    exporter->transition(2);
    exporter->addFile(first);
    exporter->addFile(image("green.png", Qt::green));
    exporter->addFile(image("blue.png", Qt::blue));
    const std::string out = path(dir, "fade.mp4");
    const auto outcome = runExport(exporter, out);
    ASSERT_EQ(outcome.status, Status::Completed) << outcome.error;
    EXPECT_EQ(outcome.callbacks, 1);
    EXPECT_EQ(outcome.progress, 1.0);

    const auto info = probe::readVideo(out, {0, 18, 81, 234}, {{0.5, 0.25}, {0.5, 0.75}});
    ASSERT_TRUE(info.opened);
    EXPECT_EQ(info.streams, 1);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    EXPECT_DOUBLE_EQ(info.fps, 30.0);
    EXPECT_EQ(info.pixelFormat, "yuv420p");
    EXPECT_EQ(info.packets, 235);
    EXPECT_EQ(info.decodedFrames, 235);
    EXPECT_EQ(info.firstPts, 0);
    EXPECT_LE(info.maxKeyFrameGap(), 90);
    EXPECT_EQ(info.hasBFrames, 0);
    EXPECT_TRUE(info.ptsIncreasing);
    EXPECT_TRUE(info.dtsEqualsPts);

    ASSERT_EQ(info.samples.size(), 235u);  // up to the last frame sampled
    // Frame 0: the first image at half opacity over black, red on top, yellow below.
    EXPECT_TRUE(probe::near(info.samples[0][0], 128, 0, 0)) << info.samples[0][0];
    EXPECT_TRUE(probe::near(info.samples[0][1], 128, 128, 0)) << info.samples[0][1];
    // 0.6 s: fully shown.
    EXPECT_TRUE(probe::near(info.samples[18][0], 255, 0, 0)) << info.samples[18][0];
    // 2.7 s, halfway through the cross-fade: green faded in over red fading out.
    const double e = orra::TimingFuncEaseOut(0.5);
    const int r = int(255 * (1 - e) * (1 - e) + 0.5), g = int(255 * e + 0.5);
    EXPECT_TRUE(probe::near(info.samples[81][0], r, g, 0))
        << info.samples[81][0] << " want " << r << "," << g;
    // The last frame still shows the last image.
    EXPECT_TRUE(probe::near(info.samples[234][0], 0, 0, 255)) << info.samples[234][0];
}

// Slides: during the slide the outgoing image leaves to the left, the incoming one
// comes in from the right, and the background picture shows in the gap.
TEST_F(ExporterTest, SlideOverBackground) {
    auto exporter = VideoExporter::create(640, 480);
    exporter->transition(1);
    exporter->backgroundFile(image("bg.png", Qt::magenta, 100, 50));
    exporter->addFile(image("red.png", Qt::red));
    exporter->addFile(image("green.png", Qt::green));
    // Frame 75 is 2.5 s, a sixth into the slide that runs from 2.4 s to 3.0 s.
    const double p = orra::TimingFuncEaseOut(1.0 / 6);
    const double redRight = -p * 720 + 320, greenLeft = (1 - p) * 720 - 320;
    auto fraction = [](double x) { return (x + 320) / 640; };
    const std::vector<std::pair<double, double>> points = {
        {fraction((-320 + redRight) / 2), 0.5},
        {fraction((redRight + greenLeft) / 2), 0.5},
        {fraction((greenLeft + 320) / 2), 0.5}};
    ASSERT_GT(greenLeft - redRight, 40);
    const std::string out = path(dir, "slide.mp4");
    const auto outcome = runExport(exporter, out);
    ASSERT_EQ(outcome.status, Status::Completed) << outcome.error;
    const auto info = probe::readVideo(out, {0, 75, 161}, points);
    EXPECT_EQ(info.packets, 163);  // 5.4 s
    ASSERT_EQ(info.samples.size(), 162u);
    EXPECT_TRUE(probe::near(info.samples[0][1], 255, 0, 0)) << info.samples[0][1];
    EXPECT_TRUE(probe::near(info.samples[75][0], 255, 0, 0)) << info.samples[75][0];
    EXPECT_TRUE(probe::near(info.samples[75][1], 255, 0, 255)) << info.samples[75][1];
    EXPECT_TRUE(probe::near(info.samples[75][2], 0, 255, 0)) << info.samples[75][2];
    EXPECT_TRUE(probe::near(info.samples[161][1], 0, 255, 0)) << info.samples[161][1];
}

// No files: one frame of the background colour, and complete.
TEST_F(ExporterTest, EmptyListGivesOneBlackFrame) {
    auto exporter = VideoExporter::create(640, 480);
    const std::string out = path(dir, "empty.mp4");
    const auto outcome = runExport(exporter, out);
    ASSERT_EQ(outcome.status, Status::Completed) << outcome.error;
    EXPECT_EQ(outcome.progress, 1.0);
    const auto info = probe::readVideo(out, {0}, kCentre);
    EXPECT_EQ(info.packets, 1);
    ASSERT_EQ(info.samples.size(), 1u);
    EXPECT_TRUE(probe::near(info.samples[0][0], 0, 0, 0)) << info.samples[0][0];
}

// Cancelling: the callback comes once, progress stays below 1, and the file holds
// the frames made so far and plays.
TEST_F(ExporterTest, CancelKeepsThePlayableBeginning) {
    auto exporter = VideoExporter::create(640, 480);
    for (int i = 0; i < 20; ++i)
        exporter->addFile(
            image(("n" + std::to_string(i) + ".png").c_str(), QColor::fromHsv(i * 17, 255, 255)));
    const std::string out = path(dir, "cancel.mp4");
    const auto outcome = runExport(exporter, out, [](VideoExporter& e) {
        if (e.progress() > 0.05) e.cancel();
    });
    EXPECT_EQ(outcome.status, Status::Cancelled) << outcome.error;
    EXPECT_EQ(outcome.callbacks, 1);
    EXPECT_LT(outcome.progress, 1.0);
    const auto info = probe::readVideo(out);
    ASSERT_TRUE(info.opened);
    EXPECT_GT(info.packets, 0);
    EXPECT_LT(info.packets, exporter->totalFrames());
    EXPECT_EQ(info.decodedFrames, info.packets);
    EXPECT_EQ(exporttest::entries(dir).filter(".cancel.mp4").size(), 0);
}

// Files that do not decode, SVGs and animated GIFs: the export completes with every
// frame; a broken image shows as nothing, an SVG and a GIF as themselves.
TEST_F(ExporterTest, BadAndSpecialFilesKeepEveryFrame) {
    const std::string garbage = path(dir, "garbage.jpg");
    ASSERT_TRUE(exporttest::writeBytes(garbage, QByteArray(5000, 'x')));
    const std::string good = image("good.jpg", Qt::red);
    const std::string truncated = path(dir, "truncated.jpg");
    ASSERT_TRUE(exporttest::writeBytes(truncated, exporttest::readAll(good).left(300)));
    // A PNG whose header claims 100000 x 100000 pixels (with a valid checksum).
    QByteArray huge = exporttest::readAll(image("small.png", Qt::blue, 2, 2));
    for (int i : {16, 20}) {
        huge[i] = 0, huge[i + 1] = 1, huge[i + 2] = char(0x86), huge[i + 3] = char(0xA0);
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
        crc ^= uint8_t(huge[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    for (int k = 0; k < 4; ++k) huge[29 + k] = char(crc >> (24 - 8 * k));
    const std::string hugeFile = path(dir, "huge.png");
    ASSERT_TRUE(exporttest::writeBytes(hugeFile, huge));
    const std::string svg = path(dir, "blue.svg");
    ASSERT_TRUE(
        exporttest::writeBytes(svg,
                               "<svg xmlns='http://www.w3.org/2000/svg' width='640' height='480'>"
                               "<rect width='640' height='480' fill='#0000ff'/></svg>"));
    const std::string gif = path(dir, "anim.gif");
    ASSERT_TRUE(testimages::writeGif(QString::fromStdString(gif), 64, 48, {Qt::green, Qt::white},
                                     {100, 100}));

    auto exporter = VideoExporter::create(640, 480);
    exporter->transition(0);
    for (const std::string& f : {garbage, truncated, hugeFile, svg, gif, good})
        exporter->addFile(f);
    const std::string out = path(dir, "bad.mp4");
    const auto outcome = runExport(exporter, out);
    ASSERT_EQ(outcome.status, Status::Completed) << outcome.error;
    // Clip k shows from 3k s (90k frames).
    const auto info = probe::readVideo(out, {45, 135, 225, 315, 375, 405, 500}, kCentre);
    EXPECT_EQ(info.packets, 6 * 90 + 1);
    ASSERT_EQ(info.samples.size(), 501u);
    for (int f : {45, 135, 225})
        EXPECT_TRUE(probe::near(info.samples[f][0], 0, 0, 0)) << f << info.samples[f][0];
    EXPECT_TRUE(probe::near(info.samples[315][0], 0, 0, 255)) << info.samples[315][0];
    // The GIF plays from its first frame when its clip begins (12 s), once.
    EXPECT_TRUE(probe::near(info.samples[375][0], 0, 255, 0, 24)) << info.samples[375][0];
    EXPECT_TRUE(probe::near(info.samples[405][0], 255, 255, 255, 24)) << info.samples[405][0];
    EXPECT_TRUE(probe::near(info.samples[500][0], 255, 0, 0)) << info.samples[500][0];
    // A failed image is tried once, not at every frame.
    EXPECT_LE(exporter->asset()->loadCount(), 6);
}

// A folder that cannot be written: failed, the callback once, nothing left behind.
TEST_F(ExporterTest, UnwritableFolderFails) {
    const std::string notAFolder = image("plain.png", Qt::red);
    for (const std::string& out : {path(dir, "missing/out.mp4"), notAFolder + "/out.mp4"}) {
        SCOPED_TRACE(out);
        auto exporter = VideoExporter::create(640, 480);
        exporter->addFile(notAFolder);
        const auto outcome = runExport(exporter, out);
        EXPECT_EQ(outcome.status, Status::Failed);
        EXPECT_EQ(outcome.callbacks, 1);
        EXPECT_LT(outcome.progress, 1.0);
        EXPECT_FALSE(outcome.error.empty());
    }
    EXPECT_EQ(exporttest::entries(dir), QStringList{"plain.png"});
}

// Once waited for, the export's threads hold the exporter no more, even when the
// callback is slow to return: it is called by the writer's thread after a complete
// file and by the exporter's queue when the file could not be opened.
TEST_F(ExporterTest, WaitingReleasesTheExporterFromItsThreads) {
    const std::string red = image("red.png", Qt::red, 64, 48);
    const std::pair<std::string, Status> cases[] = {{path(dir, "out.mp4"), Status::Completed},
                                                    {path(dir, "missing/out.mp4"), Status::Failed}};
    for (const auto& [out, status] : cases) {
        SCOPED_TRACE(out);
        auto exporter = VideoExporter::create(64, 48);
        exporter->transition(0);
        exporter->clipDuration(0.5);
        exporter->addFile(red);
        auto called = std::make_shared<std::atomic<bool>>(false);
        exporter->exportToVideoFile(out, [called] {
            called->store(true);
            // The calling thread holds the exporter until the callback returns.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        exporter->waitUntilReleased();
        EXPECT_TRUE(called->load());
        EXPECT_EQ(exporter.use_count(), 1);
        EXPECT_EQ(exporter->status(), status);
    }
}

// A full disk (here a file-size limit): failed with the reason, the old file at the
// path untouched, no temporary file left. Success replaces the old file.
TEST_F(ExporterTest, WriteErrorKeepsTheOldFile) {
    const std::string out = path(dir, "video.mp4");
    ASSERT_TRUE(exporttest::writeBytes(out, "old contents"));
    const std::string noise = path(dir, "noise.png");
    ASSERT_TRUE(exporttest::writeNoise(QString::fromStdString(noise), 640, 480));

    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto exporter = VideoExporter::create(640, 480);
    exporter->addFile(noise);
    const auto outcome = runExport(exporter, out);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.callbacks, 1);
    EXPECT_NE(outcome.error.find("too large"), std::string::npos) << outcome.error;
    EXPECT_EQ(exporttest::readAll(out), "old contents");
    EXPECT_EQ(exporttest::entries(dir), (QStringList{"noise.png", "video.mp4"}));

    auto again = VideoExporter::create(640, 480);
    again->addFile(noise);
    ASSERT_EQ(runExport(again, out).status, Status::Completed);
    EXPECT_EQ(probe::readVideo(out).packets, 91);
    EXPECT_EQ(exporttest::entries(dir), (QStringList{"noise.png", "video.mp4"}));
}

// The video never lands on one of its own inputs, whatever the name it is given:
// the export fails before anything is written and the image is untouched.
TEST_F(ExporterTest, OutputThatIsAnInputIsRefused) {
    const std::string red = image("red.png", Qt::red, 64, 48);
    const std::string blue = image("blue.png", Qt::blue, 64, 48);
    const std::string linked = path(dir, "linked.mp4");
    ASSERT_EQ(::link(red.c_str(), linked.c_str()), 0);
    const QByteArray before = exporttest::readAll(red);
    const QByteArray backgroundBefore = exporttest::readAll(blue);
    struct Row {
        std::string output;
        std::optional<std::string> background;
    } rows[] = {
        {red, std::nullopt},                                                   // the same path
        {linked, std::nullopt},                                                // a hard link to it
        {QDir(dir.path()).filePath("./red.png").toStdString(), std::nullopt},  // another spelling
        {blue, blue},                                                          // the background
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        auto exporter = VideoExporter::create(64, 48);
        exporter->addFile(red);
        exporter->backgroundFile(row.background);
        const auto outcome = runExport(exporter, row.output);
        EXPECT_EQ(outcome.status, Status::Failed);
        EXPECT_EQ(outcome.callbacks, 1);
        EXPECT_NE(outcome.error.find("one of its own images"), std::string::npos) << outcome.error;
    }
    EXPECT_EQ(exporttest::readAll(red), before);
    EXPECT_EQ(exporttest::readAll(blue), backgroundBefore);
    EXPECT_EQ(exporttest::entries(dir), (QStringList{"blue.png", "linked.mp4", "red.png"}));
}

// Aborting (an interrupt) writes nothing: frames already encoded are dropped with
// the temporary file, and a file already at the path stays as it was.
TEST_F(ExporterTest, AbortLeavesTheOldFileAndNoTemporaryFile) {
    for (const bool oldFile : {true, false}) {
        SCOPED_TRACE(oldFile ? "over an old file" : "no file before");
        const std::string out = path(dir, "video.mp4");
        if (oldFile) {
            ASSERT_TRUE(exporttest::writeBytes(out, "old contents"));
        }
        auto exporter = VideoExporter::create(640, 480);
        for (int i = 0; i < 20; ++i)
            exporter->addFile(image(("n" + std::to_string(i) + ".png").c_str(),
                                    QColor::fromHsv(i * 17, 255, 255)));
        const auto outcome = runExport(exporter, out, [](VideoExporter& e) {
            if (e.progress() > 0.05) e.abort();
        });
        EXPECT_EQ(outcome.status, Status::Cancelled) << outcome.error;
        EXPECT_EQ(outcome.callbacks, 1);
        EXPECT_LT(outcome.progress, 1.0);
        EXPECT_EQ(QFile::exists(QString::fromStdString(out)), oldFile);
        if (oldFile) {
            EXPECT_EQ(exporttest::readAll(out), "old contents");
        }
        EXPECT_EQ(exporttest::entries(dir).filter(".video.mp4").size(), 0);
        QFile::remove(QString::fromStdString(out));
    }
}

// When no image can be read the export fails and replaces nothing; the images that
// could not be read are listed.
TEST_F(ExporterTest, NoReadableImageWritesNoVideo) {
    const std::string out = path(dir, "video.mp4");
    ASSERT_TRUE(exporttest::writeBytes(out, "old contents"));
    const std::string garbage = path(dir, "garbage.png");
    ASSERT_TRUE(exporttest::writeBytes(garbage, QByteArray(500, 'x')));
    const std::string missing = path(dir, "missing.jpg");
    auto exporter = VideoExporter::create(64, 48);
    exporter->clipDuration(1);
    exporter->addFile(garbage);
    exporter->addFile(missing);
    const auto outcome = runExport(exporter, out);
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.error, "no image could be read");
    EXPECT_EQ(exporter->unreadableFiles(), (std::vector<std::string>{garbage, missing}));
    EXPECT_EQ(exporter->imageCount(), 2);
    EXPECT_EQ(exporttest::readAll(out), "old contents");
    EXPECT_EQ(exporttest::entries(dir), (QStringList{"garbage.png", "video.mp4"}));
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
