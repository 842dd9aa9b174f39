// Rasterizes a generated 1,000-element SVG at 1920 x 1080 through SVGView
// (file read, checks, parse, draw, queue and event loop) and beside it runs
// `rsvg-convert` on the same file, printing medians and ratios.
//
//   svg_bench [runs]        default 15 runs of each
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "svg/svgdocument.h"
#include "svg/svgview.h"

// Passed to posix_spawnp so each rsvg-convert child gets this process's environment, PATH
// included.
extern char** environ;

namespace {

// 1,000 drawing elements of the kinds drawings are made of: filled and
// stroked rectangles, circles, ellipses, curved paths, translucent polygons,
// gradients, groups with transforms.
QByteArray makeSvg() {
    // A fixed seed makes every run of the bench write the same document, so timings from separate
    // runs compare.
    std::mt19937 rng(1234);
    auto num = [&](int lo, int hi) {
        return QByteArray::number(std::uniform_int_distribution<int>(lo, hi)(rng));
    };
    // OR-ing in 0x1000000 always gives seven hex digits, and mid(1) drops the leading 1, keeping
    // leading zeros: 0x00ff00 becomes "100ff00", then "00ff00".
    auto color = [&] {
        return "#" + QByteArray::number(
                         std::uniform_int_distribution<int>(0, 0xffffff)(rng) | 0x1000000, 16)
                         .mid(1);
    };
    QByteArray svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='1920' height='1080' viewBox='0 0 1920 "
        "1080'>"
        "<defs>";
    // Ten linear (l0 to l9) and ten radial (r0 to r9) gradients, which the ellipses and circles
    // below pick with num(0, 9).
    for (int i = 0; i < 10; ++i) {
        svg += "<linearGradient id='l" + QByteArray::number(i) + "'><stop offset='0' stop-color='" +
               color() + "'/><stop offset='1' stop-color='" + color() + "'/></linearGradient>";
        svg += "<radialGradient id='r" + QByteArray::number(i) + "'><stop offset='0' stop-color='" +
               color() + "'/><stop offset='1' stop-color='" + color() +
               "' stop-opacity='0.2'/></radialGradient>";
    }
    svg += "</defs>";
    // Each group counts itself plus its 49 children, so 20 groups make 20 × 50 = 1,000 elements.
    int elements = 0;
    for (int group = 0; group < 20; ++group) {
        svg += "<g transform='translate(" + num(-50, 50) + " " + num(-50, 50) + ") rotate(" +
               num(-10, 10) + ")'>";
        ++elements;
        for (int k = 0; k < 49; ++k, ++elements) {
            // Over k = 0 to 48 the shapes cycle, so rectangles (k = 0, 6, …, 48) come up 9 times
            // per group and each other kind 8 times.
            switch (k % 6) {
                case 0:
                    svg += "<rect x='" + num(0, 1800) + "' y='" + num(0, 1000) + "' width='" +
                           num(10, 200) + "' height='" + num(10, 150) + "' rx='" + num(0, 20) +
                           "' fill='" + color() + "'/>";
                    break;
                case 1:
                    svg += "<circle cx='" + num(0, 1920) + "' cy='" + num(0, 1080) + "' r='" +
                           num(5, 90) + "' fill='url(#r" + num(0, 9) + ")' stroke='" + color() +
                           "' stroke-width='" + num(1, 6) + "'/>";
                    break;
                case 2:
                    svg += "<ellipse cx='" + num(0, 1920) + "' cy='" + num(0, 1080) + "' rx='" +
                           num(5, 120) + "' ry='" + num(5, 60) + "' fill='url(#l" + num(0, 9) +
                           ")'/>";
                    break;
                case 3:
                    svg += "<path d='M" + num(0, 1920) + " " + num(0, 1080) + " C" + num(0, 1920) +
                           " " + num(0, 1080) + " " + num(0, 1920) + " " + num(0, 1080) + " " +
                           num(0, 1920) + " " + num(0, 1080) + " S" + num(0, 1920) + " " +
                           num(0, 1080) + " " + num(0, 1920) + " " + num(0, 1080) +
                           "' fill='none' stroke='" + color() + "' stroke-width='" + num(1, 8) +
                           "' stroke-linecap='round'/>";
                    break;
                case 4:
                    svg += "<polygon points='" + num(0, 1920) + "," + num(0, 1080) + " " +
                           num(0, 1920) + "," + num(0, 1080) + " " + num(0, 1920) + "," +
                           num(0, 1080) + "' fill='" + color() + "' fill-opacity='0.5'/>";
                    break;
                default:
                    svg += "<line x1='" + num(0, 1920) + "' y1='" + num(0, 1080) + "' x2='" +
                           num(0, 1920) + "' y2='" + num(0, 1080) + "' stroke='" + color() +
                           "' stroke-width='" + num(1, 4) + "' stroke-dasharray='8 4'/>";
            }
        }
        svg += "</g>";
    }
    svg += "</svg>";
    std::fprintf(stdout, "document: %d elements, %lld bytes\n", elements,
                 static_cast<long long>(svg.size()));
    return svg;
}

// Takes a copy so the caller's order is kept; with an even count it returns the upper of the two
// middle values, and 0 when empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// CPU time (user + system, every thread) of this process so far, in ms.
double processCpuMs() {
    // RUSAGE_SELF sums all threads of this process but not its children, so rsvg-convert's CPU is
    // taken from wait4 instead.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds of user and system time become ms: 1 s + 200,000 µs user and 50,000
    // µs system give 1,000 + 250 = 1,250 ms.
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs the command to completion; wall time in ms and its CPU time in
// *cpuMs, or -1 when it failed.
double runProcess(const std::vector<std::string>& args, double* cpuMs) {
    // The pointers point into the strings of args, which must outlive the spawn; the list ends
    // with a null pointer as posix_spawnp requires.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Started before the spawn, so the wall time includes process start-up and exit, as a user
    // running the command would see.
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // The p variant looks argv[0] up on PATH.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    // A spawn error, a signal or a nonzero exit status all give -1, and *cpuMs is then left
    // unchanged.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    double ms = timer.nsecsElapsed() / 1e6;
    *cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QGuiApplication is built, so the bench needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Zero, negative or non-numeric arguments all become one run.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    QTemporaryDir dir;
    QString svgPath = dir.filePath(QStringLiteral("bench.svg"));
    QString ourPng = dir.filePath(QStringLiteral("ours.png"));
    QString refPng = dir.filePath(QStringLiteral("rsvg.png"));
    {
        QFile file(svgPath);
        // The file is closed at the end of this block, before anything reads it.
        if (!file.open(QIODevice::WriteOnly) || file.write(makeSvg()) < 0) return 1;
    }

    // Through the view: queue, page load, background parse and draw, report,
    // callback, snapshot.
    std::vector<double> view, document, viewPng, viewCpu, documentCpu;
    QImage image;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Timer and CPU count start before the SVGView is constructed, so its setup is part of
        // every run.
        double cpu = processCpuMs();
        SVGView svg;
        std::optional<QImage> shot;
        // Sleeps in the event loop until the callback (or a one-minute guard).
        QEventLoop loop;
        // If the callback never comes, the loop ends after a minute with shot empty, and the check
        // below fails.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        svg.loadSVGFile(svgPath, [&](const SVGViewLoadResult&) {
            // The snapshot is taken inside the callback, so the time covers the whole path from
            // load to pixels.
            shot = svg.snapshot();
            loop.quit();
        });
        loop.exec();
        if (!shot || shot->size() != QSize(1920, 1080)) {
            std::fprintf(stderr, "SVGView failed to rasterize the document\n");
            return 1;
        }
        view.push_back(timer.nsecsElapsed() / 1e6);
        // Process-wide CPU, so work on background threads is counted too.
        viewCpu.push_back(processCpuMs() - cpu);
        // The last run's picture is kept for the pixel comparison at the end.
        image = *shot;
        // The same with the PNG written, as rsvg-convert does.
        if (!image.save(ourPng, "PNG")) return 1;
        // Same timer, so this is the view time plus the PNG encode and write.
        viewPng.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Parse and draw alone, without the queue.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        double cpu = processCpuMs();
        auto doc = SVGDocument::createFromFile(svgPath);
        // A document that fails to load or draw gives a null image and ends the bench.
        QImage drawn = doc ? doc->render(doc->naturalSize()) : QImage();
        if (drawn.isNull()) return 1;
        document.push_back(timer.nsecsElapsed() / 1e6);
        documentCpu.push_back(processCpuMs() - cpu);
    }

    std::vector<double> reference, referenceCpu;
    for (int i = 0; i < runs; ++i) {
        // Only written when the command succeeds; failure is caught below by ms < 0.
        double cpu = 0;
        double ms =
            runProcess({"rsvg-convert", "-o", refPng.toStdString(), svgPath.toStdString()}, &cpu);
        if (ms < 0) {
            std::fprintf(stderr, "rsvg-convert failed (package librsvg2-bin)\n");
            return 1;
        }
        reference.push_back(ms);
        referenceCpu.push_back(cpu);
    }

    // The reference's fixed costs: process start and a PNG of a blank page.
    QString blankPath = dir.filePath(QStringLiteral("blank.svg"));
    {
        QFile file(blankPath);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write("<svg xmlns='http://www.w3.org/2000/svg' width='1920' height='1080'/>") < 0)
            return 1;
    }
    std::vector<double> blank, blankCpu;
    for (int i = 0; i < runs; ++i) {
        double cpu = 0;
        double ms = runProcess(
            {"rsvg-convert", "-o", refPng.toStdString() + ".blank.png", blankPath.toStdString()},
            &cpu);
        if (ms < 0) return 1;
        blank.push_back(ms);
        blankCpu.push_back(cpu);
    }

    // Same pixels as the reference, within rounding.
    QImage ref = QImage(refPng).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Stays 255 when the sizes differ, including when the reference PNG could not be read.
    int maxDiff = 255;
    if (ref.size() == image.size()) {
        maxDiff = 0;
        for (int y = 0; y < ref.height(); ++y) {
            const uchar* a = ref.constScanLine(y);
            const uchar* b = image.constScanLine(y);
            // Walks each row byte by byte, width × 4 bytes, keeping the largest absolute channel
            // difference.
            for (int x = 0; x < ref.width() * 4; ++x)
                maxDiff = std::max(maxDiff, std::abs(int(a[x]) - int(b[x])));
        }
    }
    // Every row's ratios are against these medians, so the rsvg-convert row itself reads x1.00.
    double mRef = median(reference), mRefCpu = median(referenceCpu);
    auto row = [&](const char* name, const std::vector<double>& wall,
                   const std::vector<double>* cpu) {
        double w = median(wall);
        std::printf("%-34s wall %8.1f ms (x%.2f)", name, w, w / mRef);
        if (cpu) {
            double c = median(*cpu);
            std::printf("   cpu %8.1f ms (x%.2f)", c, c / mRefCpu);
        }
        std::printf("\n");
    };
    std::printf("runs: %d of each, medians, 1920 x 1080; (xN) = ratio to rsvg-convert\n", runs);
    row("SVGView load + snapshot", view, &viewCpu);
    // No CPU column here: the PNG encode was not counted in viewCpu.
    row("SVGView load + snapshot + PNG", viewPng, nullptr);
    row("SVGDocument read + check + draw", document, &documentCpu);
    row("rsvg-convert (new process, PNG)", reference, &referenceCpu);
    // The blank page shows what of rsvg-convert's time is process start and PNG writing rather
    // than drawing.
    row("rsvg-convert, blank 1920x1080", blank, &blankCpu);
    std::printf("largest channel difference from rsvg-convert's PNG: %d\n", maxDiff);
    return 0;
}
