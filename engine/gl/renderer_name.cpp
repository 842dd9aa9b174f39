#include "engine/gl/renderer_name.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace orra {

bool isSoftwareRenderer(std::string_view renderer) {
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Hardware drivers name "LLVM" too (their shader compiler): match the rasterizers.
    for (std::string_view name :
         {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"})
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace orra
