#include "app/drawing_choice.h"

#include <cstdio>
#include <cstdlib>

#include "prefs/preference_window.h"

orra::BackendChoice applyDrawingChoice(const orra::RendererProbe& probe) {
    const orra::BackendChoice choice =
        orra::chooseBackend(probe, std::getenv("MURA_RENDERER"),
                            std::getenv("LIBGL_ALWAYS_SOFTWARE"), PreferenceWindow::prefDrawing());
    if (!choice.warning.empty()) std::fprintf(stderr, "%s\n", choice.warning.c_str());
    orra::applyChoice(choice);
    return choice;
}
