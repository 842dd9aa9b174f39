// screen-probe: starts a viewer and measures, on the X screen, how long it takes until
// an image of a known colour is shown, and (optionally) how long after a right-arrow
// key press the next image (another known colour) starts to show.
//
//   screen-probe <first-colour> <next-colour|-> -- <viewer command...>
//
// Colours are hex RRGGBB. Prints "first_ms <n>" and, when a next colour is given,
// "next_ms <n>", then ends the viewer. Keys are sent with XTest, as a user's would.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Rgb {
    int r, g, b;
};

Rgb parse(const char* hex) {
    const unsigned v = std::strtoul(hex, nullptr, 16);
    return {int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255};
}

bool close(unsigned long pixel, Rgb c) {
    const int r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
    return std::abs(r - c.r) < 24 && std::abs(g - c.g) < 24 && std::abs(b - c.b) < 24;
}

// Whether at least `fraction` of a sparse grid over the screen shows the colour.
bool shows(Display* d, Rgb c, double fraction) {
    const int w = DisplayWidth(d, 0), h = DisplayHeight(d, 0);
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!img) return false;
    int hits = 0, total = 0;
    for (int y = 8; y < h; y += 16)
        for (int x = 8; x < w; x += 16) {
            ++total;
            hits += close(XGetPixel(img, x, y), c) ? 1 : 0;
        }
    XDestroyImage(img);
    return hits >= total * fraction;
}

double waitFor(Display* d, Rgb c, double fraction, Clock::time_point start, double timeoutMs) {
    while (true) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (shows(d, c, fraction)) return ms;
        if (ms > timeoutMs) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr,
                     "usage: screen-probe <first RRGGBB> <next RRGGBB|-> -- <command...>\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "screen-probe: no X display\n");
        return 2;
    }
    const Rgb first = parse(argv[1]);
    const bool hasNext = std::strcmp(argv[2], "-") != 0;
    const Rgb next = hasNext ? parse(argv[2]) : Rgb{};

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    // "On screen" means the image covers a tenth of the screen.
    const double firstMs = waitFor(d, first, 0.10, start, 20000);
    std::printf("first_ms %.1f\n", firstMs);
    if (hasNext && firstMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // neighbours decode
        const KeyCode right = XKeysymToKeycode(d, XK_Right);
        const auto press = Clock::now();
        XTestFakeKeyEvent(d, right, True, 0);
        XTestFakeKeyEvent(d, right, False, 0);
        XFlush(d);
        // "Starts moving": the first frame in which the next image shows at all.
        std::printf("next_ms %.1f\n", waitFor(d, next, 0.002, press, 5000));
    }
    std::fflush(stdout);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(d);
    return firstMs >= 0 ? 0 : 1;
}
