#pragma once

#include "engine/probe/renderer_choice.h"

// Chooses the drawing backend once at start, from MURA_RENDERER, the Drawing
// preference and what `probe` found, names an unknown MURA_RENDERER on stderr,
// and makes the choice the process's (orra::applyChoice). Main thread, before the
// first window or offscreen render.
orra::BackendChoice applyDrawingChoice(const orra::RendererProbe& probe);
