#pragma once

#include "engine/probe/renderer_choice.h"

// Chooses the drawing backend once at start, from MURA_RENDERER, the Drawing
// preference and what `probe` found, names an unknown MURA_RENDERER on stderr,
// and makes the choice the process's (orra::applyChoice). Main thread, before the
// first window or offscreen render.
orra::BackendChoice applyDrawingChoice(const orra::RendererProbe& probe);

// On Wayland Qt draws each window's frame itself, and to learn whether it can it
// starts EGL, loading Mesa and LLVM into a process that draws in software. When
// the raster backend is chosen and the compositor draws frames itself
// (xdg-decoration), leaves the frame to the compositor
// (QT_WAYLAND_DISABLE_WINDOWDECORATION=1; Qt then asks for server-side frames).
// Compositors without it (GNOME, Weston) keep Qt's frames: a window without one
// could not be moved. A value the user set is kept. Before the QApplication.
void preferCompositorDecorations(const orra::RendererProbe& probe, const orra::BackendChoice& choice);
