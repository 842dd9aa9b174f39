// The MP4 writer on its own: time origin, rate setting, refused frames and cleanup.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <vector>

#include "export/mp4_file_writer.h"
#include "tests/export/export_test_support.h"
#include "tests/export/video_probe.h"

namespace {

// One 64 x 48 BGRA picture: top half `top`, the rest noise from `seed` (bottom row first).
std::vector<uint8_t> picture(uint32_t seed, uint8_t topR, uint8_t topG, uint8_t topB) {
    std::vector<uint8_t> px(64 * 48 * 4);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &px[size_t((y * 64 + x) * 4)];
            seed = seed * 1664525u + 1013904223u;
            const bool top = y >= 24;  // bottom row first: rows 24..47 are the top half
            p[0] = top ? topB : uint8_t(seed >> 24);
            p[1] = top ? topG : uint8_t(seed >> 16);
            p[2] = top ? topR : uint8_t(seed >> 8);
            p[3] = 255;
        }
    return px;
}

bool finish(MP4FileWriter& writer) {
    bool called = false;
    writer.finishWithCompletionHandler([&] { called = true; });
    writer.waitUntilFinished();
    return called;
}

}  // namespace

// The first frame fixes the time origin; every frame offered is in the file, in
// order; a frame offered out of order is refused without harming the file; the
// picture comes out upright.
TEST(MP4FileWriter, FramesFromTheFirstOnUpright) {
    QTemporaryDir dir;
    const std::string out = exporttest::path(dir, "w.mp4");
    MP4FileWriter writer(out, 64, 48);
    ASSERT_FALSE(writer.failed()) << writer.error();
    for (int k = 10; k < 210; ++k) {
        const auto px = picture(uint32_t(k), 255, 0, 0);
        ASSERT_TRUE(writer.encodePixels(px.data(), 64 * 4, true, {k, 30}, {1, 30})) << k;
    }
    const auto px = picture(1, 0, 0, 255);
    EXPECT_FALSE(writer.encodePixels(px.data(), 64 * 4, true, {50, 30}, {1, 30}));
    EXPECT_TRUE(writer.repeatLastFrame({210, 30}, {1, 30}));
    EXPECT_TRUE(finish(writer));
    EXPECT_FALSE(writer.failed()) << writer.error();
    EXPECT_TRUE(writer.completed());
    EXPECT_EQ(writer.framesWritten(), 201);

    const auto info = probe::readVideo(out, {0, 200}, {{0.5, 0.2}});
    EXPECT_EQ(info.packets, 201);
    EXPECT_EQ(info.firstPts, 0);
    EXPECT_DOUBLE_EQ(info.fps, 30.0);
    EXPECT_LE(info.maxKeyFrameGap(), 90);
    EXPECT_TRUE(info.ptsIncreasing);
    ASSERT_EQ(info.samples.size(), 201u);
    EXPECT_TRUE(probe::near(info.samples[0][0], 255, 0, 0, 40)) << info.samples[0][0];
    EXPECT_TRUE(probe::near(info.samples[200][0], 255, 0, 0, 40)) << info.samples[200][0];
    EXPECT_EQ(exporttest::entries(dir), QStringList{"w.mp4"});
}

// A positive bitrate is the encoder's average rate; none leaves it to quality.
TEST(MP4FileWriter, BitrateSetsTheAverageRate) {
    QTemporaryDir dir;
    qint64 sizes[2] = {0, 0};
    const int rates[2] = {0, 20000};
    for (int i = 0; i < 2; ++i) {
        const std::string out = exporttest::path(dir, i ? "rate.mp4" : "quality.mp4");
        MP4FileWriter writer(out, 64, 48, rates[i]);
        for (int k = 0; k < 90; ++k) {
            const auto px = picture(uint32_t(k * 7), 0, 255, 0);
            ASSERT_TRUE(writer.encodePixels(px.data(), 64 * 4, true, {k, 30}, {1, 30}));
        }
        finish(writer);
        sizes[i] = exporttest::readAll(out).size();
    }
    // 3 s at 20 kbit/s is about 8 KB; noise at the default quality is far more.
    EXPECT_LT(sizes[1], 20000);
    EXPECT_GT(sizes[0], 2 * sizes[1]);
}

// A writer dropped before finishing, or finished without frames, leaves no file.
TEST(MP4FileWriter, UnfinishedOrEmptyLeavesNothing) {
    QTemporaryDir dir;
    {
        MP4FileWriter writer(exporttest::path(dir, "dropped.mp4"), 64, 48);
        const auto px = picture(3, 1, 2, 3);
        writer.encodePixels(px.data(), 64 * 4, true, {0, 30}, {1, 30});
    }
    MP4FileWriter empty(exporttest::path(dir, "empty.mp4"), 64, 48);
    EXPECT_TRUE(finish(empty));
    EXPECT_FALSE(empty.completed());
    EXPECT_TRUE(exporttest::entries(dir).isEmpty()) << exporttest::entries(dir).join(',').toStdString();
}
