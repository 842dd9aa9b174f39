#pragma once

// The X screen as the viewer benchmarks' probes read it: whether an image of a known
// colour shows, sampled on a sparse grid of the root window's pixels; and the keys
// they press.
#include <X11/Xlib.h>

#include <chrono>

namespace xscreen {

using Clock = std::chrono::steady_clock;

struct Rgb {
    int r, g, b;
};

// A colour written as hex RRGGBB.
Rgb parse(const char* hex);

// Whether a pixel of the screen is the colour, within what scaling and colour
// conversion change.
bool close(unsigned long pixel, Rgb c);

// How a probe looks: every `step`-th pixel each way, from step / 2, and again after
// `pollMs` until the colour shows.
struct Sampling {
    int step;
    int pollMs;
};

// Whether at least `fraction` (and at least one) of the grid's pixels show the colour.
bool shows(Display* d, Rgb c, double fraction, Sampling sampling);

// Milliseconds since `start` until the colour shows; -1 once timeoutMs have passed.
double waitFor(Display* d, Rgb c, double fraction, Clock::time_point start, double timeoutMs,
               Sampling sampling);

// Presses and releases the key through XTest, as a user's keyboard would.
void press(Display* d, KeyCode key);

// Milliseconds since t.
double since(Clock::time_point t);

}  // namespace xscreen
