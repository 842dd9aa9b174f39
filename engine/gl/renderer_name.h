#pragma once

#include <string_view>

namespace orra {

// Whether a GL_RENDERER string names a software rasterizer (Mesa's llvmpipe,
// softpipe or swrast, SwiftShader), where every pixel drawn costs CPU time:
// decorative animations are better left out there.
bool isSoftwareRenderer(std::string_view renderer);

}  // namespace orra
