/*
 * Settles how the process draws before Qt opens the display, reading only the environment, the
 * Drawing preference and a probe made earlier. For raster drawing on Wayland, it may also hand
 * window frames to the compositor.
 */
#include "app/drawing_choice.h"

#include <cstdio>
#include <cstdlib>

#include "engine/probe/wayland_globals.h"
#include "prefs/preference_window.h"

orra::BackendChoice applyDrawingChoice(const orra::RendererProbe& probe) {
    const orra::BackendChoice choice =
        orra::chooseBackend(probe, std::getenv("MURA_RENDERER"),
                            std::getenv("LIBGL_ALWAYS_SOFTWARE"), PreferenceWindow::prefDrawing());
    // The warning is only printed; the choice is applied regardless.
    if (!choice.warning.empty()) std::fprintf(stderr, "%s\n", choice.warning.c_str());
    orra::applyChoice(choice);
    return choice;
}

void preferCompositorDecorations(const orra::RendererProbe& probe, const orra::BackendChoice& choice) {
    if (choice.backend != orra::Backend::Raster || probe.display != orra::RendererProbe::Display::Wayland)
        return;
    // A connection handed over by a parent (WAYLAND_SOCKET) is Qt's to take, not ours.
    if (std::getenv("QT_WAYLAND_DISABLE_WINDOWDECORATION") || std::getenv("WAYLAND_SOCKET")) return;
    const std::optional<std::string> socket =
        orra::waylandSocketPath(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
    // The variable is set only when a socket path could be formed and the compositor lists the
    // decoration global.
    if (socket && orra::waylandOffers(*socket, "zxdg_decoration_manager_v1"))
        ::setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 1);
}
