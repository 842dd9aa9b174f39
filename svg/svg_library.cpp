#include "svg/svg_library.h"

#include <cstdio>

namespace {

struct Loaded {
    SVGLibrary functions;
    std::string failure;  // empty when every library loaded
};

}  // namespace

#define MURA_SYMBOL_OF_LOADED(name) ORRA_LIBRARY_SYMBOL(loaded.functions, name),

const SVGLibrary* svgLibrary(std::string* error) {
    static const Loaded library = [] {
        Loaded loaded;
        loaded.failure =
            orra::openSharedLibrary(MURA_SONAME_RSVG, {MURA_RSVG_FUNCTIONS(MURA_SYMBOL_OF_LOADED)});
        if (loaded.failure.empty())
            loaded.failure = orra::openSharedLibrary(MURA_SONAME_CAIRO,
                                                     {MURA_CAIRO_FUNCTIONS(MURA_SYMBOL_OF_LOADED)});
        if (loaded.failure.empty())
            loaded.failure = orra::openSharedLibrary(
                MURA_SONAME_GOBJECT, {MURA_GOBJECT_FUNCTIONS(MURA_SYMBOL_OF_LOADED)});
        if (loaded.failure.empty())
            loaded.failure = orra::openSharedLibrary(MURA_SONAME_GIO,
                                                     {MURA_GIO_FUNCTIONS(MURA_SYMBOL_OF_LOADED)});
        if (!loaded.failure.empty())
            std::fprintf(stderr, "mura: SVG files cannot be shown: %s\n", loaded.failure.c_str());
        return loaded;
    }();
    if (library.failure.empty()) return &library.functions;
    if (error) *error = "SVG: " + library.failure;
    return nullptr;
}

#undef MURA_SYMBOL_OF_LOADED
