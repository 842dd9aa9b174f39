#pragma once

namespace orra {

// How a scene reaches pixels: through OpenGL (a graphics card, or Mesa's
// software rasterizer) or through the raster painter on the CPU.
enum class Backend { Gl, Raster };

// The backend that new on-screen views and offscreen renders use. The
// application chooses it once at start, before the first window; until
// then it is Gl.
Backend preferredBackend();
void setPreferredBackend(Backend backend);

// The short name a user reads in Help: "OpenGL" or "software".
const char* backendName(Backend backend);

}  // namespace orra
