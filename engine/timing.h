#pragma once

namespace orra {

// An easing curve: maps a raw progress in 0...1 to an eased one.
using TimingFunc = double (*)(double);

// The built-in curves, held in variables so that callers pass them by name
// (a->timingFunc(TimingFuncEaseIn)) and new animations read their defaults
// from them when they are constructed.
extern TimingFunc TimingFuncNone;       // 1, whatever t
extern TimingFunc TimingFuncLinear;     // t
extern TimingFunc TimingFuncEaseIn;     // t^2
extern TimingFunc TimingFuncEaseOut;    // 1 - EaseIn(1 - t)
extern TimingFunc TimingFuncEaseInOut;  // EaseIn on the first half, EaseOut on the second
extern TimingFunc TimingFuncLoop;       // sin(t pi): 0 -> 1 -> 0
extern TimingFunc TimingFuncSwing;      // sin(2 t pi): 0 -> 1 -> 0 -> -1 -> 0

}  // namespace orra
