#include "engine/timing.h"

#include <cmath>

namespace orra {
namespace {

constexpr double kPi = 3.141592653589793;

double none(double) { return 1; }
double linear(double t) { return t; }
double easeIn(double t) { return t * t; }
// The composite curves call their parts through the variables, so replacing
// TimingFuncEaseIn reshapes EaseOut and EaseInOut too.
double easeOut(double t) { return 1 - TimingFuncEaseIn(1 - t); }
double easeInOut(double t) {
    if (t < 0.5) return TimingFuncEaseIn(t * 2) * 0.5;
    return TimingFuncEaseOut((t - 0.5) * 2) * 0.5 + 0.5;
}
double loop(double t) { return std::sin(static_cast<float>(t * kPi)); }
double swing(double t) { return std::sin(static_cast<float>(t * 2 * kPi)); }

}  // namespace

TimingFunc TimingFuncNone = none;
TimingFunc TimingFuncLinear = linear;
TimingFunc TimingFuncEaseIn = easeIn;
TimingFunc TimingFuncEaseOut = easeOut;
TimingFunc TimingFuncEaseInOut = easeInOut;
TimingFunc TimingFuncLoop = loop;
TimingFunc TimingFuncSwing = swing;

}  // namespace orra
