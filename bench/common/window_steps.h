#pragma once
// What the window benchmarks share: waiting for a state with the event loop
// running, medians, and stepping through a folder in a viewer window with
// something shown beside the image that follows each step.

#include <functional>
#include <string>
#include <vector>

class AppDelegate;
class MuraWindow;

namespace benchsupport {

// Runs the event loop until done() holds; false after a minute.
bool waitUntil(const std::function<bool()>& done);

double median(std::vector<double> v);

struct StepRound {
    double stepMs = 0;    // per step, until the new current image is attached
    double followMs = 0;  // after the last step, until followed() holds
};

// Opens first in a 1280x800 window, calls prepare on it, waits until the image
// shows and followed() holds, then steps to the last image of the list, each
// step as soon as the new current image is attached; followed (what follows
// the steps as it can) never paces them. Closes the window.
StepRound stepThrough(AppDelegate& delegate, const std::string& first, const char* name,
                      const std::function<void(MuraWindow*)>& prepare,
                      const std::function<bool(MuraWindow*)>& followed);

}  // namespace benchsupport
