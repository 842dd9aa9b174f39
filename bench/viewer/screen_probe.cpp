// screen-probe: starts a viewer and measures, on the X screen, how long it takes until
// an image of a known colour is shown, and (optionally) how long after a right-arrow
// key press the next image (another known colour) starts to show.
//
//   screen-probe <first-colour> <next-colour|-> -- <viewer command...>
//
// Colours are hex RRGGBB. Prints "first_ms <n>" and, when a next colour is given,
// "next_ms <n>", then ends the viewer. Keys are sent with XTest, as a user's would.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bench/common/x_screen.h"

namespace {

using namespace xscreen;

// A sparse grid (every 16th pixel), looked at every 2 ms.
constexpr Sampling kSampling{16, 2};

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
    const double firstMs = waitFor(d, first, 0.10, start, 20000, kSampling);
    std::printf("first_ms %.1f\n", firstMs);
    if (hasNext && firstMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // neighbours decode
        const KeyCode right = XKeysymToKeycode(d, XK_Right);
        const auto pressed = Clock::now();
        press(d, right);
        // "Starts moving": the first frame in which the next image shows at all.
        std::printf("next_ms %.1f\n", waitFor(d, next, 0.002, pressed, 5000, kSampling));
    }
    std::fflush(stdout);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(d);
    return firstMs >= 0 ? 0 : 1;
}
