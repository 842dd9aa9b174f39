/*
 * Chooses between GL and raster drawing from a machine probe, two environment variables and an
 * optional preference, then records that decision for the whole process. chooseBackend has no side
 * effects. applyChoice passes the backend to setPreferredBackend and stores the choice under a
 * mutex, so appliedChoice can read it from any thread, for example to build describeChoice's Help
 * line.
 */
#include "engine/probe/renderer_choice.h"

#include <cstring>
#include <mutex>

namespace orra {

namespace {

// A value counts as set only when it is non-null, non-empty and not exactly "0": both "1" and
// "false" count as set.
bool isSet(const char* value) { return value && *value && std::strcmp(value, "0") != 0; }

std::mutex appliedMutex;
// Stays empty until applyChoice runs, and is guarded by appliedMutex.
std::optional<BackendChoice> applied;

}  // namespace

bool hardwareReachable(const RendererProbe& probe) {
    switch (probe.display) {
        case RendererProbe::Display::X11:
            // On X11 both are required: a render node without DRI3 gives no hardware GL.
            return probe.dri3 && probe.renderNode;
        case RendererProbe::Display::Wayland:
        case RendererProbe::Display::None:
            return probe.renderNode;
        case RendererProbe::Display::Other:
            return false;
    }
    // Reached only for a Display value outside the listed enumerators.
    return false;
}

BackendChoice chooseBackend(const RendererProbe& probe, const char* envRenderer,
                            const char* envSoftware, std::optional<Backend> preference) {
    BackendChoice choice;
    // An explicit "gl" or "raster" returns at once, ahead of the preference and
    // LIBGL_ALWAYS_SOFTWARE. "auto" falls through, and so does any unknown value, which also
    // leaves a warning in the choice.
    if (envRenderer && *envRenderer) {
        if (std::strcmp(envRenderer, "gl") == 0) {
            choice.backend = Backend::Gl;
            choice.reason = ChoiceReason::Environment;
            return choice;
        }
        if (std::strcmp(envRenderer, "raster") == 0) {
            choice.backend = Backend::Raster;
            choice.reason = ChoiceReason::Environment;
            return choice;
        }
        if (std::strcmp(envRenderer, "auto") != 0)
            choice.warning = std::string("mura: unknown MURA_RENDERER value '") + envRenderer +
                             "' (expected auto, gl or raster); choosing automatically";
    }
    // The preference outranks LIBGL_ALWAYS_SOFTWARE, which outranks the probe: with preference Gl
    // and the variable set to "1", the result is Gl with reason Preference.
    if (preference) {
        choice.backend = *preference;
        choice.reason = ChoiceReason::Preference;
    } else if (isSet(envSoftware)) {
        choice.backend = Backend::Raster;
        choice.reason = ChoiceReason::ForcedSoftware;
    } else if (hardwareReachable(probe)) {
        choice.backend = Backend::Gl;
        choice.reason = ChoiceReason::Hardware;
    } else {
        choice.backend = Backend::Raster;
        choice.reason = ChoiceReason::NoHardware;
    }
    return choice;
}

std::string describeChoice(const BackendChoice& choice) {
    const char* why = "";
    switch (choice.reason) {
        case ChoiceReason::Hardware: why = "automatic: graphics card found"; break;
        case ChoiceReason::NoHardware: why = "automatic: no graphics card found"; break;
        case ChoiceReason::ForcedSoftware: why = "automatic: LIBGL_ALWAYS_SOFTWARE is set"; break;
        case ChoiceReason::Environment: why = "set by MURA_RENDERER"; break;
        case ChoiceReason::Preference: why = "set in Preferences"; break;
    }
    return std::string("Drawing: ") + backendName(choice.backend) + " (" + why + ")";
}

void applyChoice(const BackendChoice& choice) {
    // setPreferredBackend is called outside the lock; the mutex guards only the remembered choice.
    setPreferredBackend(choice.backend);
    std::lock_guard lock(appliedMutex);
    applied = choice;
}

std::optional<BackendChoice> appliedChoice() {
    std::lock_guard lock(appliedMutex);
    return applied;
}

}  // namespace orra
