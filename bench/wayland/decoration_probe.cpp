// wayland-decoration-probe: a raster window (a widget painted with QPainter, no
// GL of its own) that measures what the platform around it costs.
//
//   wayland-decoration-probe
//
// Shows a 640 x 480 window, and once its first frame has been painted and handed
// to the display prints first_frame_ms (from main), rss_kb, gl_libs (how many
// EGL, GL, Mesa and LLVM libraries the process has mapped; their names follow on
// stderr) and decorated (1 when the frame Qt draws around the window, its
// client-side decoration, adds margins), then quits. Run it on each platform and environment to compare.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kStart = Clock::now();

long rssKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::set<std::string> glLibraries() {
    static const char* const kNames[] = {"libEGL", "libGL", "libgallium", "libLLVM", "_dri.so",
                                         "libglapi", "libwayland-egl", "libgbm"};
    std::ifstream in("/proc/self/maps");
    std::set<std::string> found;
    for (std::string line; std::getline(in, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string base = line.substr(line.rfind('/') + 1);
        for (const char* name : kNames)
            if (base.find(name) != std::string::npos) found.insert(base);
    }
    return found;
}

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(255, 128, 0));
        g.setColorAt(1, QColor(0, 128, 128));
        p.fillRect(rect(), g);
        if (reported_) return;
        reported_ = true;
        // The backing store is flushed to the display when this paint returns.
        QTimer::singleShot(0, [this] {
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - kStart).count();
            const std::set<std::string> libs = glLibraries();
            // Client-side decorations add margins around the widget.
            const bool decorated = frameGeometry().size() != geometry().size();
            std::printf("first_frame_ms %.1f\nrss_kb %ld\ngl_libs %zu\ndecorated %d\n", ms,
                        rssKb(), libs.size(), int(decorated));
            for (const std::string& lib : libs) std::fprintf(stderr, "mapped: %s\n", lib.c_str());
            std::fflush(stdout);
            QApplication::quit();
        });
    }

private:
    bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
