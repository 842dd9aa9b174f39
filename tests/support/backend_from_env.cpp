// Linked into the test programs that run against both drawing backends: before
// main, MURA_TEST_BACKEND ("gl" or "raster"; GL when unset) picks the backend
// every view and offscreen render of the program uses, as the application's
// choice at start would.
#include <cstdlib>
#include <cstring>

#include "engine/backend.h"

namespace {

const bool chosen = [] {
    const char* name = std::getenv("MURA_TEST_BACKEND");
    if (name && std::strcmp(name, "raster") == 0) orra::setPreferredBackend(orra::Backend::Raster);
    return true;
}();

}  // namespace
