// The MP4 writer on its own: time origin, rate setting, refused frames and cleanup.
#include <gtest/gtest.h>

#include <QFile>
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
    EXPECT_TRUE(exporttest::entries(dir).isEmpty())
        << exporttest::entries(dir).join(',').toStdString();
}

// Every size, 480p included, is tagged BT.709 in the H.264 stream and in the
// MP4's colr box, and its pixels are made with BT.709's matrix: decoded by the
// tags, saturated colours come back as they went in (BT.601's matrix would
// shift them by a dozen levels).
TEST(MP4FileWriter, FramesAreTaggedAndConvertedAsBt709) {
    QTemporaryDir dir;
    const uint8_t colours[2][3] = {{200, 60, 30}, {40, 160, 220}};  // left, right half (R, G, B)
    for (auto [w, h] : {std::pair{64, 48}, std::pair{640, 480}, std::pair{1280, 720}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::string out = exporttest::path(dir, ("c" + std::to_string(h) + ".mp4").c_str());
        std::vector<uint8_t> px(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* c = colours[x < w / 2 ? 0 : 1];
                uint8_t* p = &px[(size_t(y) * w + x) * 4];
                p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
            }
        {
            MP4FileWriter writer(out, w, h);
            for (int k = 0; k < 3; ++k)
                ASSERT_TRUE(writer.encodePixels(px.data(), w * 4, true, {k, 30}, {1, 30}));
            ASSERT_TRUE(finish(writer));
            ASSERT_FALSE(writer.failed()) << writer.error();
        }
        const auto info = probe::readVideo(out, {0, 2}, {{0.25, 0.5}, {0.75, 0.5}});
        EXPECT_EQ(info.primaries, AVCOL_PRI_BT709);
        EXPECT_EQ(info.transfer, AVCOL_TRC_BT709);
        EXPECT_EQ(info.matrix, AVCOL_SPC_BT709);
        EXPECT_EQ(info.range, AVCOL_RANGE_MPEG);
        // The decoder reads the same from the stream's own parameters.
        EXPECT_EQ(info.framePrimaries, AVCOL_PRI_BT709);
        EXPECT_EQ(info.frameTransfer, AVCOL_TRC_BT709);
        EXPECT_EQ(info.frameMatrix, AVCOL_SPC_BT709);
        EXPECT_EQ(info.frameRange, AVCOL_RANGE_MPEG);
        ASSERT_EQ(info.samples.size(), 3u);
        for (int frame : {0, 2})
            for (int i = 0; i < 2; ++i)
                EXPECT_TRUE(probe::near(info.samples[size_t(frame)][size_t(i)], colours[i][0],
                                        colours[i][1], colours[i][2], 4))
                    << "frame " << frame << " half " << i << ": "
                    << info.samples[size_t(frame)][size_t(i)];

        // The container's colr box: nclx, primaries 1, transfer 1, matrix 1, limited range.
        QFile file(QString::fromStdString(out));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf("colrnclx");
        ASSERT_GE(at, 0) << "no colr box";
        EXPECT_EQ(bytes.mid(at + 8, 7), QByteArray("\x00\x01\x00\x01\x00\x01\x00", 7));
    }
}
