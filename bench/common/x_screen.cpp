/*
 * Tells whether a known colour fills the screen by grabbing the whole root window of screen 0 and
 * testing a sparse grid of its pixels within a per-channel tolerance. waitFor repeats that check
 * every pollMs until it matches or times out. press sends a key press and release through XTest.
 */
#include "bench/common/x_screen.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <thread>

namespace xscreen {

Rgb parse(const char* hex) {
    const unsigned v = std::strtoul(hex, nullptr, 16);
    // Each byte of the hex value becomes one channel: "FF8000" gives 255, 128, 0.
    return {int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255};
}

bool close(unsigned long pixel, Rgb c) {
    const int r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
    // Each channel must differ by less than 24: 232 matches 255, but 231 does not.
    return std::abs(r - c.r) < 24 && std::abs(g - c.g) < 24 && std::abs(b - c.b) < 24;
}

bool shows(Display* d, Rgb c, double fraction, Sampling sampling) {
    const int w = DisplayWidth(d, 0), h = DisplayHeight(d, 0);
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!img) return false;
    int hits = 0, total = 0;
    // With step 10 and a width of 1280, the samples fall at x = 5, 15, …, 1275, which makes 128
    // columns.
    for (int y = sampling.step / 2; y < h; y += sampling.step)
        for (int x = sampling.step / 2; x < w; x += sampling.step) {
            ++total;
            hits += close(XGetPixel(img, x, y), c) ? 1 : 0;
        }
    XDestroyImage(img);
    // The hits > 0 test means a fraction of 0 still needs one matching pixel.
    return hits > 0 && hits >= total * fraction;
}

void press(Display* d, KeyCode key) {
    XTestFakeKeyEvent(d, key, True, 0);
    XTestFakeKeyEvent(d, key, False, 0);
    XFlush(d);
}

double since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double waitFor(Display* d, Rgb c, double fraction, Clock::time_point start, double timeoutMs,
               Sampling sampling) {
    while (true) {
        const double ms = since(start);
        // The elapsed time is read before the grab, so a match found just past the timeout still
        // counts and reports that time.
        if (shows(d, c, fraction, sampling)) return ms;
        if (ms > timeoutMs) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(sampling.pollMs));
    }
}

}  // namespace xscreen
