/*
 * Builds the SVG function table once, in a function-local static, and returns it, or null with the
 * reason.
 */
#include "svg/svg_library.h"

#include <cstdio>

const SVGLibrary* svgLibrary(std::string* error) {
    static const orra::LazyLibrary<SVGLibrary> library("SVG: ", [](SVGLibrary& functions) {
        std::string failure = orra::openSharedLibraries(
            {{MURA_SONAME_RSVG, {MURA_RSVG_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)}},
             {MURA_SONAME_CAIRO, {MURA_CAIRO_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)}},
             {MURA_SONAME_GOBJECT, {MURA_GOBJECT_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)}},
             {MURA_SONAME_GIO, {MURA_GIO_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)}}});
        // An empty string from openSharedLibraries means every listed library and symbol resolved.
        if (!failure.empty())
            std::fprintf(stderr, "mura: SVG files cannot be shown: %s\n", failure.c_str());
        return failure;
    });
    return library.get(error);
}
