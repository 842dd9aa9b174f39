// The command-line export, run as a separate process without a display.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/export/export_test_support.h"
#include "tests/export/video_probe.h"

namespace {

// The result of one run: exitCode is -1 when the process did not exit normally, and err holds all
// of its standard error.
struct Outcome {
    int exitCode = -1;
    QString err;
};

// Copies the caller's environment minus DISPLAY and WAYLAND_DISPLAY, so the binary finds no
// display server to connect to.
QProcessEnvironment noDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

// Runs `mura args...` (through the shell when `shellPrefix` is given) with no display,
// in the working folder `cwd` when one is given.
Outcome mura(const QStringList& args, const QString& shellPrefix = {}, const QString& cwd = {}) {
    QProcess p;
    p.setProcessEnvironment(noDisplay());
    if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
    // With a prefix, the shell runs the prefix commands and then execs the binary with each
    // argument in single quotes. The ulimit and exported variables therefore apply to the binary,
    // and the exit status is the binary's own.
    if (shellPrefix.isEmpty()) {
        p.start(QStringLiteral(MURA_BINARY), args);
    } else {
        QString command =
            shellPrefix + QStringLiteral(" exec '") + QStringLiteral(MURA_BINARY) + "'";
        for (const QString& a : args) command += " '" + a + "'";
        p.start("/bin/sh", {"-c", command});
    }
    // Waits up to 120000 ms, two minutes, for the export to end.
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Trims trailing whitespace and takes the text after the last newline, which is the final message
// of a run.
QString lastLine(const QString& err) { return err.trimmed().section('\n', -1); }

}  // namespace

TEST(ExportCommand, ExportsAFolderWithoutADisplay) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("pics");
    const QString pics = QDir(dir.path()).filePath("pics");
    // b.png is written before a.png, so the order checked below comes from the names, not from the
    // order the files were created.
    ASSERT_TRUE(testimages::writeSolid(pics + "/b.png", 320, 240, Qt::green));
    ASSERT_TRUE(testimages::writeSolid(pics + "/a.png", 320, 240, Qt::red));
    // A non-image file in the folder must not stop the export.
    ASSERT_TRUE(exporttest::writeBytes((pics + "/notes.txt").toStdString(), "not an image"));
    const QString out = QDir(dir.path()).filePath("show.mp4");
    const Outcome run = mura(
        {"--export", out, "--size", "480p", "--transition", "none", "--clip-duration", "1", pics});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Not a terminal: plain percentage lines.
    EXPECT_TRUE(run.err.contains("\n100%\n")) << run.err.toStdString();
    // Samples the centre of frames 15 and 45. The samples list is indexed by frame number, hence
    // 46 entries. Frame 15 must be red from a.png and frame 45 green from b.png.
    const auto info = probe::readVideo(out.toStdString(), {15, 45}, {{0.5, 0.5}});
    // The 480p size yields a 640 x 480 frame even though the inputs are 320 x 240.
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
    // Exit status 2 marks a bad command line. Status 1 marks an input that cannot be read, an
    // empty folder or an output that cannot be written.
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
    // No run may leave a file at the output path, including the runs that fail after reading their
    // inputs.
    EXPECT_FALSE(QFile::exists(out));
}

// A write error (a file-size limit standing in for a full disk): exit status 1 with
// the reason, the old file untouched and no temporary file left.
TEST(ExportCommand, WriteErrorKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString noise = QDir(dir.path()).filePath("noise.png");
    // Noise compresses poorly, so the video grows past the 64-block file size limit that ulimit -f
    // sets below.
    ASSERT_TRUE(exporttest::writeNoise(noise, 640, 480));
    const QString out = QDir(dir.path()).filePath("video.mp4");
    ASSERT_TRUE(exporttest::writeBytes(out.toStdString(), "old contents"));
    // The limit holds for the decoder helpers' memory files too, which it
    // would stop before the video is written: the images decode in-process.
    const Outcome run = mura({"--export", out, "--size", "480p", noise}, "ulimit -f 64; export MURA_SANDBOX=0;");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("mura: export failed:")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("too large")) << run.err.toStdString();
    // The old contents survive and the folder holds only the two original files, so the partly
    // written temporary file was removed.
    EXPECT_EQ(exporttest::readAll(out.toStdString()), "old contents");
    EXPECT_EQ(exporttest::entries(dir), (QStringList{"noise.png", "video.mp4"}));
}

// An output that is one of the inputs, by any name, is refused before anything is
// written: exit status 2, one line, the image untouched.
TEST(ExportCommand, AnOutputThatIsAnInputIsRefused) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("pics");
    const QString pics = QDir(dir.path()).filePath("pics");
    const QString photo = pics + "/photo.png";
    const QString other = pics + "/other.png";
    ASSERT_TRUE(testimages::writeSolid(photo, 32, 32, Qt::red));
    ASSERT_TRUE(testimages::writeSolid(other, 32, 32, Qt::blue));
    const QString hardLink = QDir(dir.path()).filePath("hard.mp4");
    const QString softLink = QDir(dir.path()).filePath("soft.mp4");
    // The hard link and the symbolic link give photo.png two more names outside the pics folder.
    ASSERT_EQ(::link(QFile::encodeName(photo).constData(), QFile::encodeName(hardLink).constData()),
              0);
    ASSERT_TRUE(QFile::link(photo, softLink));
    const QByteArray before = exporttest::readAll(photo.toStdString());
    const QByteArray otherBefore = exporttest::readAll(other.toStdString());
    // Each row reaches an input under another name: the same path given as both output and input,
    // the two links, a path with an extra slash and a dot segment whose input is the whole folder,
    // and an output that is named again as the background.
    const QStringList rows[] = {
        {"--export", photo, photo, other},
        {"--export", hardLink, photo},
        {"--export", softLink, photo},
        {"--export", pics + "//./photo.png", pics},
        {"--export", other, "--background", other, photo},
    };
    for (const QStringList& args : rows) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome run = mura(args);
        EXPECT_EQ(run.exitCode, 2);
        // Exactly one newline means a single message line and no progress output.
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("is one of the inputs")) << run.err.toStdString();
    }
    EXPECT_EQ(exporttest::readAll(photo.toStdString()), before);
    EXPECT_EQ(exporttest::readAll(other.toStdString()), otherBefore);
    // Listing hidden files as well catches any temporary file left next to the images.
    EXPECT_EQ(QDir(pics).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"other.png", "photo.png"}));
}

// SIGINT or SIGTERM in the middle of an export: exit status 130, a file already at
// the output stays exactly as it was (none stays none), no temporary file is left.
TEST(ExportCommand, AnInterruptWritesNothing) {
    struct Row {
        int signal;
        bool oldFile;
    } rows[] = {{SIGINT, true}, {SIGTERM, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.signal);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("pics");
        const QString pics = QDir(dir.path()).filePath("pics");
        // Forty images at 1080p with fades make an export long enough to catch in the middle. The
        // names are zero-padded to two digits, 00.png to 39.png, and the hue steps by 9 degrees
        // per image.
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(testimages::writeSolid(pics + QString("/%1.png").arg(i, 2, 10, QChar('0')),
                                               64, 48, QColor::fromHsv(i * 9, 255, 255)));
        const QString out = QDir(dir.path()).filePath("show.mp4");
        if (row.oldFile) {
            ASSERT_TRUE(exporttest::writeBytes(out.toStdString(), "old contents"));
        }
        QProcess p;
        p.setProcessEnvironment(noDisplay());
        // Reading standard error lets waitForReadyRead wake on each progress line.
        p.setReadChannel(QProcess::StandardError);
        p.start(QStringLiteral(MURA_BINARY), {"--export", out, "--size", "1080p", "--transition",
                                              "fade", "--clip-duration", "1", pics});
        ASSERT_TRUE(p.waitForStarted());
        // Frames are in the temporary file once the progress has passed 2 %.
        QString err;
        bool started = false;
        // Collects standard error until some line is a percentage of at least 2, or the process
        // ends, or 60 s pass without output. The whole buffer is split again after each read, so a
        // line cut between two reads is found once it is complete.
        while (!started && p.state() == QProcess::Running && p.waitForReadyRead(60000)) {
            err += QString::fromLocal8Bit(p.readAllStandardError());
            for (const QString& line : err.split('\n'))
                if (line.endsWith('%') && line.chopped(1).toInt() >= 2) started = true;
        }
        ASSERT_TRUE(started) << err.toStdString();
        ::kill(pid_t(p.processId()), row.signal);
        ASSERT_TRUE(p.waitForFinished(60000));
        err += QString::fromLocal8Bit(p.readAllStandardError());
        // The binary handles the signal and exits normally with status 130 instead of being ended
        // by the signal.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 130) << err.toStdString();
        EXPECT_TRUE(lastLine(err).contains("interrupted; " + out + " was not written"))
            << err.toStdString();
        EXPECT_EQ(QFile::exists(out), row.oldFile);
        if (row.oldFile) {
            EXPECT_EQ(exporttest::readAll(out.toStdString()), "old contents");
        }
        // Only the old file may remain among the folder's files, with no temporary file beside it.
        EXPECT_EQ(exporttest::entries(dir), row.oldFile ? QStringList{"show.mp4"} : QStringList{});
    }
}

// An output path that reads like a URL is a local path like any other: the video
// lands in the folders of that name and no connection is made.
TEST(ExportCommand, AnOutputThatLooksLikeAUrlIsALocalFile) {
    // A listening socket on a free port: a connection attempt waits in its backlog.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    // The zeroed address leaves port 0, so bind picks a free port, which getsockname then reads
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 4, a connect from the export would complete into the backlog and make the
    // socket readable without any accept.
    ASSERT_EQ(::listen(server, 4), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QString host = QString("127.0.0.1:%1").arg(ntohs(address.sin_port));
    QTemporaryDir dir;
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 32, 32, Qt::red));
    ASSERT_TRUE(QDir(dir.path()).mkpath("http:/" + host));
    // Running from the temporary folder makes both the output and a.png relative paths.
    const Outcome run = mura({"--export", "http://" + host + "/x.mp4", "--size", "480p",
                              "--transition", "none", "--clip-duration", "1", "a.png"},
                             {}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto info = probe::readVideo((dir.path() + "/http:/" + host + "/x.mp4").toStdString());
    EXPECT_EQ(info.packets, 31);
    pollfd pending{server, POLLIN, 0};
    // poll returning 0 after 200 ms means no connection is waiting, so the export never reached
    // the host.
    EXPECT_EQ(::poll(&pending, 1, 200), 0) << "the export connected to " << host.toStdString();
    ::close(server);
}

// Inputs that cannot be read are counted in the last line; when none could be read
// the export fails and a file at the output stays as it was.
TEST(ExportCommand, UnreadableImagesAreCounted) {
    QTemporaryDir dir;
    const QString good = dir.path() + "/good.png";
    const QString garbage = dir.path() + "/garbage.png";
    const QString empty = dir.path() + "/empty.jpg";
    ASSERT_TRUE(testimages::writeSolid(good, 32, 32, Qt::red));
    // A file of 300 x bytes and a zero-length file both carry image extensions but cannot be
    // decoded.
    ASSERT_TRUE(exporttest::writeBytes(garbage.toStdString(), QByteArray(300, 'x')));
    ASSERT_TRUE(exporttest::writeBytes(empty.toStdString(), QByteArray()));
    const QString out = dir.path() + "/show.mp4";
    struct Row {
        QStringList inputs;
        int exitCode;
        const char* last;
        const char* count;
    } rows[] = {
        {{garbage, empty},
         1,
         "export failed: no image could be read",
         "2 of 2 images could not be read"},
        {{garbage, good}, 0, "mura: wrote", "1 of 2 images could not be read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.inputs.join(' ').toStdString());
        // Each row starts with an old file at the output, so a failed run can be checked for
        // leaving it unchanged.
        ASSERT_TRUE(exporttest::writeBytes(out.toStdString(), "old contents"));
        const Outcome run = mura(QStringList{"--export", out, "--size", "480p", "--transition",
                                             "none", "--clip-duration", "1"} +
                                 row.inputs);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_TRUE(lastLine(run.err).contains(row.last)) << run.err.toStdString();
        EXPECT_TRUE(lastLine(run.err).contains(row.count)) << run.err.toStdString();
        if (row.exitCode != 0) {
            EXPECT_EQ(exporttest::readAll(out.toStdString()), "old contents");
        } else {
            EXPECT_EQ(probe::readVideo(out.toStdString()).packets, 61);
        }
    }
}
