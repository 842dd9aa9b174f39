// viewers-probe: starts an image viewer on an X screen and measures what a user sees.
//
//   viewers-probe [options] <first RRGGBB> <next RRGGBB|-> -- <viewer command...>
//
// Waits until a tenth of the screen shows the first colour and prints first_ms
// (from launch) and rss_kb (the viewer's resident memory then). Options, run in
// this order after the first image:
//   --key <keysym>   the key that steps to the next image (default Right)
//   --next           presses the key once and prints next_ms, the time until the
//                    next colour shows at all (its first changed pixels)
//   --steps <n>      presses the key n times, each time waiting for the colour to
//                    alternate (first, next, first ...), prints steps_s and peak_rss_kb
//   --idle <s>       rests the pointer over the middle of the screen for s seconds
//                    and prints idle_cpu_pct (of one core), idle_rss_kb and
//                    idle_peak_rss_kb (the most held since launch)
//   --frames         with --idle and a next colour: an animation alternating between the
//                    two colours; prints idle_frames_per_s, the changes seen at the
//                    screen's centre per second (the frames the viewer shows)
//   --fraction <f>   the share of the screen the first colour must cover (default 0.10)
//   --changes        with --idle: counts instead every change of the screen's middle
//                    row (any picture, such as a photographic animation); prints
//                    idle_frames_per_s
//   --transitions <n> presses the key n times and counts the frames each step's
//                    animation shows (changes of the middle row, from the press until
//                    the row rests for 400 ms); prints anim_frames_per_s (frames per
//                    second of animation), anim_frames (per step) and anim_cpu_pct
//                    (the viewer's CPU over the animations' time, % of one core)
// After the first image it prints mesa_libs: how many Mesa, GL driver or LLVM
// libraries the viewer has mapped (from /proc/PID/maps), with their names on stderr.
// Keys and pointer moves go through XTest, as a user's would. Ends the viewer.
//
// A viewer that writes start-up phases (Mura does, to the file named by
// MURA_STARTUP_TRACE: "<phase> <monotonic ms>" a line) has each printed as
// phase_<name>_ms, from launch, beside first_ms.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include "bench/common/x_screen.h"

namespace {

using namespace xscreen;

// A grid of every 8th pixel, looked at every millisecond.
constexpr Sampling kSampling{8, 1};

// The colour of the screen's centre pixel.
unsigned long centre(Display* d) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), DisplayWidth(d, 0) / 2,
                            DisplayHeight(d, 0) / 2, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    const unsigned long pixel = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return pixel;
}

long statusKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// User plus system CPU seconds of the process, all threads.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = all.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream rest(all.substr(paren + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A fingerprint of the screen's middle row: changes whenever a new frame shows there.
uint64_t middleRow(Display* d) {
    const int w = DisplayWidth(d, 0);
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, DisplayHeight(d, 0) / 2, w, 1, AllPlanes,
                            ZPixmap);
    if (!img) return 0;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the row's pixels
    for (int x = 0; x < w; ++x) {
        hash ^= XGetPixel(img, x, 0);
        hash *= 1099511628211ull;
    }
    XDestroyImage(img);
    return hash;
}

// The Mesa, GL driver and LLVM libraries mapped into the process, each once.
std::vector<std::string> glLibraries(pid_t pid) {
    static const char* const kNames[] = {"libGLX_mesa", "libEGL_mesa", "libgallium", "libLLVM",
                                         "swrast_dri", "_dri.so", "libglapi"};
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> found;
    for (std::string line; std::getline(in, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        const std::string base = path.substr(path.rfind('/') + 1);
        for (const char* name : kNames)
            if (base.find(name) != std::string::npos) found.insert(base);
    }
    return {found.begin(), found.end()};
}

}  // namespace

int main(int argc, char** argv) {
    const char* keyName = "Right";
    bool next = false;
    int steps = 0;
    double idle = 0;
    bool frames = false;
    bool countChanges = false;
    int transitions = 0;
    double fraction = 0.10;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const std::string o = argv[i];
        if (o == "--key" && i + 1 < argc)
            keyName = argv[++i];
        else if (o == "--next")
            next = true;
        else if (o == "--steps" && i + 1 < argc)
            steps = std::atoi(argv[++i]);
        else if (o == "--idle" && i + 1 < argc)
            idle = std::atof(argv[++i]);
        else if (o == "--frames")
            frames = true;
        else if (o == "--changes")
            countChanges = true;
        else if (o == "--transitions" && i + 1 < argc)
            transitions = std::atoi(argv[++i]);
        else if (o == "--fraction" && i + 1 < argc)
            fraction = std::atof(argv[++i]);
        else
            break;
    }
    if (argc - i < 4 || std::strcmp(argv[i + 2], "--") != 0) {
        std::fprintf(stderr,
                     "usage: viewers-probe [--key k] [--next] [--steps n] [--idle s] [--frames] "
                     "[--changes] [--transitions n] [--fraction f] "
                     "<first RRGGBB> <next RRGGBB|-> -- <command...>\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "viewers-probe: no X display\n");
        return 2;
    }
    const Rgb first = parse(argv[i]);
    const bool hasNext = std::strcmp(argv[i + 1], "-") != 0;
    const Rgb second = hasNext ? parse(argv[i + 1]) : Rgb{};
    char** command = argv + i + 3;
    const KeyCode key = XKeysymToKeycode(d, XStringToKeysym(keyName));
    // The pointer starts in a corner, away from where windows open.
    XTestFakeMotionEvent(d, 0, DisplayWidth(d, 0) - 1, DisplayHeight(d, 0) - 1, 0);
    XFlush(d);

    const std::string tracePath = "/tmp/viewers-probe-" + std::to_string(getpid()) + ".trace";
    unlink(tracePath.c_str());
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("MURA_STARTUP_TRACE", tracePath.c_str(), 1);
        // The viewer's own output would mix with the figures on the probe's.
        if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDOUT_FILENO);
        execvp(command[0], command);
        _exit(127);
    }
    const double firstMs = waitFor(d, first, fraction, start, 30000, kSampling);
    std::printf("first_ms %.1f\nrss_kb %ld\n", firstMs, statusKb(pid, "VmRSS:"));
    if (firstMs >= 0) {
        const std::vector<std::string> libs = glLibraries(pid);
        std::printf("mesa_libs %zu\n", libs.size());
        for (const std::string& lib : libs) std::fprintf(stderr, "mapped: %s\n", lib.c_str());
    }
    {
        // steady_clock is the monotonic clock the trace is written in.
        const double startMs =
            std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
        std::ifstream trace(tracePath);
        std::string phase;
        double at = 0;
        while (trace >> phase >> at) std::printf("phase_%s_ms %.1f\n", phase.c_str(), at - startMs);
        unlink(tracePath.c_str());
    }
    // Keys go to the window under the pointer when no window manager runs.
    if (firstMs >= 0 && hasNext && (next || steps > 0 || transitions > 0)) {
        XTestFakeMotionEvent(d, 0, DisplayWidth(d, 0) / 2, DisplayHeight(d, 0) / 2, 0);
        XFlush(d);
    }
    if (firstMs >= 0 && hasNext && next) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // neighbours decode
        const auto t = Clock::now();
        press(d, key);
        std::printf("next_ms %.1f\n", waitFor(d, second, 0.002, t, 10000, kSampling));
    }
    if (firstMs >= 0 && hasNext && steps > 0) {
        const auto t = Clock::now();
        int done = 0;
        for (; done < steps; ++done) {
            press(d, key);
            // Wait until the image of the other colour fills the screen's tenth.
            if (waitFor(d, done % 2 == 0 ? second : first, 0.10, Clock::now(), 20000, kSampling) <
                0)
                break;
        }
        std::printf("steps %d\nsteps_s %.2f\npeak_rss_kb %ld\n", done, since(t) / 1000,
                    statusKb(pid, "VmHWM:"));
    }
    if (firstMs >= 0 && hasNext && transitions > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // neighbours decode
        int shown = 0, done = 0;
        double animMs = 0, cpu = 0;
        for (; done < transitions; ++done) {
            const double c0 = cpuSeconds(pid);
            uint64_t row = middleRow(d);
            const auto t = Clock::now();
            press(d, key);
            double lastChange = -1;
            // The animation has ended once the row has rested for 400 ms on the
            // other image's colour.
            while (since(t) < 20000) {
                const uint64_t now = middleRow(d);
                if (now != row) {
                    row = now;
                    ++shown;
                    lastChange = since(t);
                } else if (lastChange >= 0 && since(t) - lastChange > 400 &&
                           shows(d, done % 2 == 0 ? second : first, 0.10, kSampling)) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (lastChange < 0) break;
            animMs += lastChange;
            // The rest after the last frame costs a resting viewer nothing worth
            // counting; the CPU is the whole step's.
            cpu += cpuSeconds(pid) - c0;
        }
        if (done > 0 && animMs > 0)
            std::printf("anim_frames %.1f\nanim_frames_per_s %.1f\nanim_cpu_pct %.1f\n",
                        double(shown) / done, shown / (animMs / 1000), 100.0 * cpu / (animMs / 1000));
    }
    if (firstMs >= 0 && idle > 0) {
        XTestFakeMotionEvent(d, 0, DisplayWidth(d, 0) / 2, DisplayHeight(d, 0) / 2, 0);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double c0 = cpuSeconds(pid);
        const auto t = Clock::now();
        int changes = 0;
        if (countChanges) {
            uint64_t last = middleRow(d);
            while (since(t) < idle * 1000) {
                const uint64_t now = middleRow(d);
                if (now != last) ++changes;
                last = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        } else if (frames && hasNext) {
            // An animation alternating between the two colours: every change
            // of the centre pixel from one to the other is a frame shown.
            int last = -1;
            while (since(t) < idle * 1000) {
                const unsigned long p = centre(d);
                const int now = close(p, first) ? 0 : close(p, second) ? 1 : -1;
                if (now >= 0 && last >= 0 && now != last) ++changes;
                if (now >= 0) last = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::duration<double>(idle));
        }
        const double cpu = cpuSeconds(pid) - c0;
        if (countChanges || (frames && hasNext)) std::printf("idle_frames_per_s %.2f\n", changes / (since(t) / 1000));
        std::printf("idle_cpu_pct %.2f\nidle_rss_kb %ld\nidle_peak_rss_kb %ld\n",
                    100.0 * cpu / (since(t) / 1000), statusKb(pid, "VmRSS:"),
                    statusKb(pid, "VmHWM:"));
    }
    std::fflush(stdout);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(d);
    return firstMs >= 0 ? 0 : 1;
}
