// mura: opens the images, folders or files given on the command line, or an empty
// window with the welcome view when none are given. When Mura already runs in this
// session, hands the paths to it instead.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QScreen>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/drawing_choice.h"
#include "app/export_command.h"
#include "decoder/decoder_pool.h"
#include "engine/host/orra_view.h"
#include "engine/log.h"
#include "engine/platform/dispatch.h"
#include "engine/probe/renderer_probe.h"
#include "engine/util/startup_trace.h"
#include "prefs/app_id.h"
#include "prefs/preference_window.h"
#include "prefs/resources.h"
#include "viewer/app_delegate.h"
#include "viewer/list_order.h"
#include "viewer/display_profile.h"
#include "viewer/node/early_decode.h"
#include "viewer/node/early_listing.h"
#include "viewer/node/node_manager.h"
#include "viewer/single_instance.h"
#include "viewer/util/file.h"

namespace {

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Whether Qt can open a window at all: a display to talk to, or a platform that
// needs none (offscreen, VNC, ...) chosen by the user.
bool haveDisplay(const CommandLine& cl) {
    if (envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("QT_QPA_PLATFORM")) return true;
    for (const std::string& a : cl.qtArguments)
        if (a == "-platform") return true;
    return false;
}

// The value of a Qt option given on the command line ("-platform xcb"); null when
// it is not given.
const char* qtOption(const CommandLine& cl, const char* name) {
    for (size_t i = 0; i + 1 < cl.qtArguments.size(); ++i)
        if (cl.qtArguments[i] == name) return cl.qtArguments[i + 1].c_str();
    return nullptr;
}

// One line naming what is missing when the resource folder cannot be used.
bool checkResources() {
    const std::string root = Resources::root();
    if (root.empty()) {
        std::fprintf(stderr,
                     "mura: resource folder not found (looked for share/mura beside the "
                     "executable's folder); reinstall Mura\n");
        return false;
    }
    const std::string themes = root + "/themes";
    if (::access(themes.c_str(), R_OK | X_OK) != 0) {
        std::fprintf(stderr, "mura: cannot read %s: %s\n", themes.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// The paths that exist; each missing one is named on stderr.
std::vector<std::string> existingPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> found;
    for (const std::string& p : paths) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0)
            found.push_back(p);
        else
            std::fprintf(stderr, "mura: cannot open '%s': %s\n", p.c_str(), std::strerror(errno));
    }
    return found;
}

// The icon from the hicolor theme beside the resources (installed, or rendered into
// the build tree), in every size there is.
QIcon applicationIcon() {
    QIcon icon;
    const QString root = QString::fromStdString(Resources::iconsRoot()) + "/hicolor/";
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        icon.addFile(root + QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(kMuraAppId),
                     QSize(size, size));
    return icon;
}

// Sets the application's icon once the first window has shown a frame (at
// once when there is no view to wait for).
void setIconAfterFirstFrame() {
    orra::OrraView* view = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!view && w->isVisible()) view = w->findChild<orra::OrraView*>();
    if (!view) {
        QApplication::setWindowIcon(applicationIcon());
        return;
    }
    auto* once = new QObject(view);
    QObject::connect(view, &orra::OrraView::frameShown, once, [once] {
        QApplication::setWindowIcon(applicationIcon());
        once->deleteLater();
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Standard output is for what a script asks for (--help, --version); the
    // engine's messages go to standard error, warnings and worse unless
    // MURA_LOG_LEVEL (trace, debug, info, warn, error, fatal) asks for more or less.
    orra::log_open("stderr", orra::LogWarn, true, 0);
    if (const char* level = std::getenv("MURA_LOG_LEVEL"); level && *level)
        orra::set_log_level(level);
    // `mura --export ...` renders a video without opening a window (no display needed).
    // Its images are decoded by the sandboxed helpers too.
    if (isExportCommand(argc, argv)) {
        const auto helpers = mura::decoder::installSandbox();
        return runExportCommand(argc, argv);
    }
    orra::startup_trace::mark("main");

    const CommandLine cl = parseCommandLine(argc, argv);
    switch (cl.action) {
        case CommandLine::Action::Help:
            std::fputs(usageText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::printf("mura %s\n", MURA_VERSION);
            return 0;
        case CommandLine::Action::Error:
            std::fprintf(stderr, "mura: %s\n%s", cl.error.c_str(), usageText().c_str());
            return 2;
        case CommandLine::Action::Open:
            break;
    }
    const std::vector<std::string> paths = existingPaths(cl.paths);
    if (!cl.paths.empty() && paths.empty()) return 1;
    if (!checkResources()) return 1;
    if (!haveDisplay(cl)) {
        std::fprintf(stderr,
                     "mura: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are "
                     "unset); to run headless, use: xvfb-run mura FILE...\n");
        return 1;
    }

    // Every image is decoded by confined helper processes (decoder/). They
    // start now and load their libraries while the window is made; a decode
    // asked for before one is ready waits in its socket.
    const auto helpers = mura::decoder::installSandbox();
    orra::startup_trace::mark("decoders_started");

    // How to draw is decided before Qt opens the display: making the GL share
    // context below, or any GL call, would load the GL driver this choice may
    // avoid. The probe itself loads none.
    const orra::RendererProbe probe =
        orra::probeRenderer(qtOption(cl, "-platform"), qtOption(cl, "-display"));
    preferCompositorDecorations(probe, applyDrawingChoice(probe));
    orra::startup_trace::mark("drawing_chosen");

    // GL views share one process-wide context, so textures made for one window
    // draw in all. The view makes it when its first GL surface starts, after the
    // first frame was drawn in software: Qt::AA_ShareOpenGLContexts would load the
    // GL driver with the application, before that frame.
    if (orra::preferredBackend() == orra::Backend::Gl) orra::OrraView::installDefaultFormat();
    // QApplication sees only the program name and Qt's own options.
    std::vector<char*> qtArgv{argv[0]};
    for (const std::string& a : cl.qtArguments) qtArgv.push_back(const_cast<char*>(a.c_str()));
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgv.size()) - 1;
    QApplication app(qtArgc, qtArgv.data());
    orra::startup_trace::mark("qapplication");
    QApplication::setApplicationName("mura");
    QApplication::setOrganizationName("mura");
    QApplication::setApplicationVersion(MURA_VERSION);
    QApplication::setDesktopFileName(kMuraAppId);
    QApplication::setQuitOnLastWindowClosed(true);

    // Another Mura in this session takes the paths; this launch ends there.
    SingleInstance instance;
    AppDelegate delegate;
    // A launch that asks for its own order of the list shows it in a window
    // of its own rather than handing the paths to a Mura that lists its way.
    if (!instance.serve(&delegate) && !cl.listOptions && SingleInstance::forward(paths)) return 0;
    if (cl.listOptions) ListOrder::setLaunchOptions(*cl.listOptions);

    // Images are converted to the display's colour profile as they decode, the
    // early decode below included.
    DisplayProfile::apply();
    // The one image opened is decoded to fit the screen while the window and its GL
    // surface are made, and its folder listed; a folder opened is listed and its
    // first image decoded. The window takes them from there (see EarlyDecode and
    // EarlyListing).
    if (paths.size() == 1) {
        const std::string& path = paths.front();
        QSize box;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            box = screen->size() * screen->devicePixelRatio();
        if (File::isdir(path)) {
            EarlyListing::begin(path, box);
        } else if (NodeManager::isSupportedFile(path)) {
            if (box.isValid()) EarlyDecode::begin(path, box);
            EarlyListing::begin(File::dirname(File::fullpath(path)));
        }
    }
    // And the theme's background, drawn in the window's first frame.
    if (const std::optional<std::string> background = PreferenceWindow::backgroundFile())
        EarlyDecode::begin(*background, QSize());

    // Loading the MIME database takes a while on first use; do it on the pool while
    // the window is being made. Qt's image plugins load when a decode first needs
    // one: loading them all here would take time and memory from the first image.
    orra::dispatchBackground([] {
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.jpg"), QMimeDatabase::MatchExtension);
    });
    delegate.init();
    delegate.applicationWillFinishLaunching();
    if (!paths.empty()) delegate.applicationOpenFiles(paths);
    orra::startup_trace::mark("files_opened");
    // The icon's files are named by size; opening them asks Qt for every image
    // reader it has, which loads all its image plugins: the window takes its
    // icon once it shows its first frame, not before.
    setIconAfterFirstFrame();
    delegate.applicationDidFinishLaunching();
    if (cl.fromDesktop)
        QTimer::singleShot(0, &delegate, [&delegate] { delegate.askDefaultViewerOnce(); });
    return QApplication::exec();
}
