#pragma once

#include <optional>
#include <string>

#include "engine/backend.h"

namespace orra {

// What the machine offers for drawing, found without loading any GL library.
struct RendererProbe {
    enum class Display { X11, Wayland, Other, None };
    Display display = Display::None;
    // A render node under /dev/dri (renderD*) this user can open.
    bool renderNode = false;
    // The X server offers DRI3, through which a hardware driver draws.
    bool dri3 = false;
};

// Why the backend in use was chosen.
enum class ChoiceReason {
    Hardware,        // automatic: a graphics card is reachable
    NoHardware,      // automatic: none is
    ForcedSoftware,  // automatic: LIBGL_ALWAYS_SOFTWARE asks for software GL
    Environment,     // MURA_RENDERER named it
    Preference,      // the Drawing preference named it
};

struct BackendChoice {
    Backend backend = Backend::Gl;
    ChoiceReason reason = ChoiceReason::Hardware;
    // One line for stderr when MURA_RENDERER held a value it does not know; "" else.
    std::string warning;
};

// Whether the probe found a hardware renderer GL would draw through: on X11 the
// DRI3 extension and a render node, on Wayland or without a display a render
// node; never on another platform (offscreen, VNC, ...).
bool hardwareReachable(const RendererProbe& probe);

// The backend to draw with. `envRenderer` is MURA_RENDERER ("auto", "gl",
// "raster"; null or empty is "auto"), `envSoftware` is LIBGL_ALWAYS_SOFTWARE (set
// when neither null, empty nor "0") and `preference` the Drawing preference
// (none: Automatic). The environment wins over the preference, the preference
// over the automatic choice; an unknown MURA_RENDERER counts as "auto".
BackendChoice chooseBackend(const RendererProbe& probe, const char* envRenderer,
                            const char* envSoftware, std::optional<Backend> preference);

// "Drawing: software (automatic: no graphics card found)", as Help shows it.
std::string describeChoice(const BackendChoice& choice);

// The process's choice, kept for Help: applyChoice sets the preferred backend
// and remembers why; appliedChoice is none until then.
void applyChoice(const BackendChoice& choice);
std::optional<BackendChoice> appliedChoice();

}  // namespace orra
