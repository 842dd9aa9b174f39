/*
 * Runs the headless video export. parse fills Options from argv, collect expands folders into
 * image files, and outputIsAnInput refuses an output that would overwrite an input. Only then are
 * a drawing backend chosen and an offscreen QGuiApplication made. The VideoExporter writes while a
 * 100 ms timer on the event loop prints progress and turns signals into aborts; its completion
 * callback queues the loop's exit. Afterwards the exporter's release is awaited, and its status
 * becomes the exit code and the last line on stderr.
 */
#include "app/export_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/drawing_choice.h"
#include "engine/probe/renderer_probe.h"
#include "export/output_path.h"
#include "export/video_asset.h"
#include "export/video_exporter.h"
#include "viewer/node/node_manager.h"
#include "viewer/util/file.h"

namespace {

// Printed after every argument error by usageError.
constexpr const char* kUsage =
    "usage: mura --export OUT.mp4 [--size 480p|720p|1080p] [--transition none|slide|fade]\n"
    "            [--background FILE] [--clip-duration S] FILES-OR-FOLDERS...\n";

// The defaults hold when an option is absent: 1280x720, the slide transition and 3 s clips.
struct Options {
    std::string output;
    int width = 1280, height = 720;
    // 0 none, 1 slide, 2 fade, as parse maps the names; the number is passed unchanged to the
    // exporter.
    int transition = 1;
    std::optional<std::string> background;
    double clipDuration = 3.0;
    std::vector<std::string> inputs;
};

// Written by the signal handler and read on the main thread; being atomic, the handler's write is
// seen by the poll timer.
std::atomic<bool> interrupted{false};

// Exit status 2 marks bad arguments; the usage text follows the message.
int usageError(const std::string& message) {
    std::fprintf(stderr, "mura: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Fills options; an error message when the arguments are wrong.
std::optional<std::string> parse(int argc, char** argv, Options* o) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it; returns false when
        // the option is the last argument.
        auto value = [&](std::string* out) -> bool {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        // The same path rule as the viewer's command line: after "--", empty, no leading dash, or
        // a lone "-".
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            o->inputs.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--export") {
            // An empty value is refused like a missing one; a repeated --export keeps the last.
            if (!value(&v) || v.empty()) return "--export needs the output file";
            o->output = v;
        } else if (arg == "--size") {
            if (!value(&v)) return "--size needs 480p, 720p or 1080p";
            if (v == "480p")
                o->width = 640, o->height = 480;
            else if (v == "720p")
                o->width = 1280, o->height = 720;
            else if (v == "1080p")
                o->width = 1920, o->height = 1080;
            else
                return "unknown size '" + v + "' (480p, 720p or 1080p)";
        } else if (arg == "--transition") {
            if (!value(&v)) return "--transition needs none, slide or fade";
            if (v == "none")
                o->transition = 0;
            else if (v == "slide")
                o->transition = 1;
            else if (v == "fade")
                o->transition = 2;
            else
                return "unknown transition '" + v + "' (none, slide or fade)";
        } else if (arg == "--background") {
            if (!value(&v) || v.empty()) return "--background needs a file";
            o->background = v;
        } else if (arg == "--clip-duration") {
            if (!value(&v)) return "--clip-duration needs a number of seconds";
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            // The whole string must parse. An end at the start means no number, and a nonzero *end
            // means trailing text, so "2s" and "" are refused. NaN, infinities, zero, negatives
            // and values over 3600 are refused too.
            if (end == v.c_str() || *end || !std::isfinite(d) || d <= 0 || d > 3600)
                return "--clip-duration must be a number of seconds above 0 and up to 3600";
            o->clipDuration = d;
        } else {
            return "unknown option " + arg;
        }
    }
    // Checked after the loop, since options may come in any order.
    if (o->output.empty()) return "--export needs the output file";
    if (o->inputs.empty()) return "no images or folders given";
    // Clips overlap by the transition: a shorter clip would begin before the one
    // before it.
    if (o->transition != 0 && o->clipDuration <= 0.6)
        return "--clip-duration must be more than the 0.6 s transition";
    return std::nullopt;
}

// The images to export: files as given, folders as their supported images in
// file-manager order. An error message for a path that does not exist.
std::optional<std::string> collect(const Options& o, std::vector<std::string>* files) {
    // Inputs are checked in turn; the first that cannot be stat'ed ends collection with errno's
    // text.
    for (const std::string& input : o.inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) != 0)
            return "cannot read " + input + ": " + std::strerror(errno);
        if (S_ISDIR(st.st_mode)) {
            // Hidden entries are skipped and only supported files are kept. A file named directly
            // is kept whatever its type, and if it cannot be loaded its clip is empty later.
            for (const std::string& path : File::scandir(input, true)) {
                if (File::basename(path).starts_with('.')) continue;
                if (NodeManager::isSupportedFile(path)) files->push_back(File::fullpath(path));
            }
        } else {
            files->push_back(File::fullpath(input));
        }
    }
    // Folders without supported images can leave the list empty even though every input existed.
    if (files->empty()) return "no images to export";
    if (o.background) {
        struct stat st {};
        // The background must exist and must not be a folder.
        if (::stat(o.background->c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            return "cannot read the background " + *o.background;
    }
    return std::nullopt;
}

// The one line naming the input the output would replace; none when it replaces none.
std::optional<std::string> outputIsAnInput(const Options& o,
                                           const std::vector<std::string>& files) {
    // The background is compared too, so writing over it is refused as well.
    std::vector<std::string> inputs = files;
    if (o.background) inputs.push_back(*o.background);
    if (std::optional<std::string> input = inputAtOutput(o.output, inputs))
        return "the output " + o.output + " is one of the inputs (" + *input +
               "); choose another output file";
    return std::nullopt;
}

// ", 2 of 5 images could not be read" when some could not; "" otherwise.
std::string unreadableCount(const VideoExporter& exporter) {
    // For example, 1 failure out of 1 image gives "; 1 of 1 image could not be read"; the singular
    // follows imageCount, not the failure count.
    const size_t failed = exporter.unreadableFiles().size();
    if (failed == 0) return {};
    return "; " + std::to_string(failed) + " of " + std::to_string(exporter.imageCount()) +
           (exporter.imageCount() == 1 ? " image" : " images") + " could not be read";
}

void showProgress(double progress, int total, bool terminal) {
    // Static, so that without a terminal each whole percent is printed once across calls; -1 makes
    // the first call print 0%.
    static int lastShown = -1;
    const double percent = std::clamp(progress, 0.0, 1.0) * 100;
    // On a terminal the bar is redrawn in place with \r on every call; otherwise one line is
    // printed per new whole percent.
    if (terminal) {
        const int width = 40;
        // For example, 37.5% of 40 columns gives 15 '#' and 25 '.'.
        const int filled = int(percent / 100 * width);
        std::fprintf(stderr, "\r[%s%s] %5.1f%%  %d frames",
                     std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(width - filled), '.').c_str(), percent, total);
        std::fflush(stderr);
    } else if (int(percent) != lastShown) {
        lastShown = int(percent);
        std::fprintf(stderr, "%d%%\n", lastShown);
    }
}

}  // namespace

// Scans only up to "--": an "--export" after it is a path, and the arguments go to the viewer
// instead.
bool isExportCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--export") == 0) return true;
    }
    return false;
}

int runExportCommand(int argc, char** argv) {
    Options options;
    // Argument errors exit 2 before any file is touched; a missing input exits 1, and an output
    // among the inputs exits 2.
    if (auto problem = parse(argc, argv, &options)) return usageError(*problem);
    std::vector<std::string> files;
    if (auto problem = collect(options, &files)) {
        std::fprintf(stderr, "mura: %s\n", problem->c_str());
        return 1;
    }
    if (auto problem = outputIsAnInput(options, files)) {
        std::fprintf(stderr, "mura: %s\n", problem->c_str());
        return 2;
    }

    // Frames are drawn offscreen, so only a render node tells of a graphics card.
    orra::RendererProbe probe;
    probe.renderNode = orra::renderNodeReachable();
    // Must come before the QGuiApplication and the exporter's GL context, since the choice decides
    // which driver loads.
    applyDrawingChoice(probe);

    // No window is shown: Qt runs without a display, for the SVG rasterizer.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, so none of the export options reach it.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    // A null result means no GL context could be made for the frames.
    auto exporter = VideoExporter::create(options.width, options.height);
    if (!exporter) {
        std::fprintf(stderr, "mura: export failed: no OpenGL context for rendering the frames\n");
        return 1;
    }
    exporter->transition(options.transition);
    exporter->clipDuration(options.clipDuration);
    exporter->backgroundFile(options.background);
    exporter->gifExportType(1);
    for (const std::string& file : files) exporter->addFile(file);

    // An interrupt ends the export without a video: the temporary file goes and a
    // file already at the output stays as it was.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, [](int) { interrupted = true; });
    // Whether stderr is a terminal decides the progress form for the whole run.
    const bool terminal = ::isatty(STDERR_FILENO);
    // A signal that arrived before the export starts is honoured at once.
    if (interrupted) exporter->abort();
    // The callback runs on the writer's thread, so it only queues the exit onto the event loop's
    // thread.
    exporter->exportToVideoFile(options.output, [] {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QTimer poll;
    // The handler only sets the flag; the abort happens here on the main thread, at most 100 ms
    // later.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (interrupted) exporter->abort();
        showProgress(exporter->progress(), exporter->totalFrames(), terminal);
    });
    poll.start(100);
    // Returns when the exit queued by the completion callback runs.
    QCoreApplication::exec();
    poll.stop();
    // The writer's thread calls back before it lets go of the exporter: wait for
    // that, so the exporter and its GL context end here, before the application
    // and the process, and never on a thread still running at exit.
    exporter->waitUntilReleased();
    // A last draw shows the final progress, which the 100 ms poll may have missed.
    showProgress(exporter->progress(), exporter->totalFrames(), terminal);
    if (terminal) std::fputc('\n', stderr);

    for (const std::string& file : exporter->unreadableFiles())
        std::fprintf(stderr, "mura: warning: cannot load %s; its clip is empty\n", file.c_str());

    // The last line says how it ended, and how many images could not be read.
    const std::string unreadable = unreadableCount(*exporter);
    // Completed exits 0, Cancelled exits 130, and any other status exits 1 with the exporter's
    // error text.
    switch (exporter->status()) {
        case VideoExporter::Status::Completed:
            std::fprintf(stderr, "mura: wrote %s (%d frames, %dx%d%s)\n", options.output.c_str(),
                         exporter->totalFrames(), exporter->width(), exporter->height(),
                         unreadable.c_str());
            return 0;
        case VideoExporter::Status::Cancelled:
            std::fprintf(stderr, "mura: interrupted; %s was not written%s\n",
                         options.output.c_str(), unreadable.c_str());
            return 130;
        default:
            std::fprintf(stderr, "mura: export failed: %s; %s was not written%s\n",
                         exporter->error().c_str(), options.output.c_str(), unreadable.c_str());
            return 1;
    }
}
