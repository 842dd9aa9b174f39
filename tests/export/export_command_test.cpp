// The command-line export, run as a separate process without a display.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/export/export_test_support.h"
#include "tests/export/video_probe.h"

namespace {

struct Outcome {
    int exitCode = -1;
    QString err;
};

// Runs `mura args...` (through the shell when `shellPrefix` is given) with no display.
Outcome mura(const QStringList& args, const QString& shellPrefix = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    if (shellPrefix.isEmpty()) {
        p.start(QStringLiteral(MURA_BINARY), args);
    } else {
        QString command =
            shellPrefix + QStringLiteral(" exec '") + QStringLiteral(MURA_BINARY) + "'";
        for (const QString& a : args) command += " '" + a + "'";
        p.start("/bin/sh", {"-c", command});
    }
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

}  // namespace

TEST(ExportCommand, ExportsAFolderWithoutADisplay) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("pics");
    const QString pics = QDir(dir.path()).filePath("pics");
    ASSERT_TRUE(testimages::writeSolid(pics + "/b.png", 320, 240, Qt::green));
    ASSERT_TRUE(testimages::writeSolid(pics + "/a.png", 320, 240, Qt::red));
    ASSERT_TRUE(exporttest::writeBytes((pics + "/notes.txt").toStdString(), "not an image"));
    const QString out = QDir(dir.path()).filePath("show.mp4");
    const Outcome run = mura(
        {"--export", out, "--size", "480p", "--transition", "none", "--clip-duration", "1", pics});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Not a terminal: plain percentage lines.
    EXPECT_TRUE(run.err.contains("\n100%\n")) << run.err.toStdString();
    const auto info = probe::readVideo(out.toStdString(), {15, 45}, {{0.5, 0.5}});
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(info.packets, 61);
    ASSERT_EQ(info.samples.size(), 46u);
    // File-manager order: a.png first.
    EXPECT_TRUE(probe::near(info.samples[15][0], 255, 0, 0)) << info.samples[15][0];
    EXPECT_TRUE(probe::near(info.samples[45][0], 0, 255, 0)) << info.samples[45][0];
}

TEST(ExportCommand, BadArgumentsAndInputsExitWithOneMessage) {
    QTemporaryDir dir;
    const QString img = QDir(dir.path()).filePath("a.png");
    ASSERT_TRUE(testimages::writeSolid(img, 32, 32, Qt::red));
    const QString out = QDir(dir.path()).filePath("o.mp4");
    QDir(dir.path()).mkdir("empty");
    struct Row {
        QStringList args;
        int exitCode;
        const char* message;
    };
    const Row rows[] = {
        {{"--export"}, 2, "needs the output file"},
        {{"--export", out}, 2, "no images"},
        {{"--export", out, "--size", "4k", img}, 2, "unknown size"},
        {{"--export", out, "--transition", "wipe", img}, 2, "unknown transition"},
        {{"--export", out, "--clip-duration", "0.5", img}, 2, "more than the 0.6 s"},
        {{"--export", out, "--clip-duration", "abc", img}, 2, "number of seconds"},
        {{"--export", out, "--frobnicate", img}, 2, "unknown option"},
        {{"--export", out, QDir(dir.path()).filePath("missing.png")}, 1, "cannot read"},
        {{"--export", out, QDir(dir.path()).filePath("empty")}, 1, "no images to export"},
        {{"--export", QDir(dir.path()).filePath("nowhere/o.mp4"), img}, 1, "export failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        const Outcome run = mura(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_TRUE(run.err.contains(row.message)) << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(out));
}

// A write error (a file-size limit standing in for a full disk): exit status 1 with
// the reason, the old file untouched and no temporary file left.
TEST(ExportCommand, WriteErrorKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString noise = QDir(dir.path()).filePath("noise.png");
    ASSERT_TRUE(exporttest::writeNoise(noise, 640, 480));
    const QString out = QDir(dir.path()).filePath("video.mp4");
    ASSERT_TRUE(exporttest::writeBytes(out.toStdString(), "old contents"));
    const Outcome run = mura({"--export", out, "--size", "480p", noise}, "ulimit -f 64;");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("mura: export failed:")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("too large")) << run.err.toStdString();
    EXPECT_EQ(exporttest::readAll(out.toStdString()), "old contents");
    EXPECT_EQ(exporttest::entries(dir), (QStringList{"noise.png", "video.mp4"}));
}
