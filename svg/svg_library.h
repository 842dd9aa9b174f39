#pragma once

// librsvg and the cairo and GIO functions that feed it, opened at the first SVG
// file (see engine/platform/shared_library.h) rather than linked: librsvg brings
// cairo, pango, GdkPixbuf and GIO with it, which a viewer that shows no SVG never
// needs at start-up.

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <string>

#include "engine/platform/shared_library.h"

#define MURA_RSVG_FUNCTIONS(F)              \
    F(rsvg_handle_new_from_stream_sync)     \
    F(rsvg_handle_set_dpi)                  \
    F(rsvg_handle_get_intrinsic_dimensions) \
    F(rsvg_handle_render_document)

#define MURA_CAIRO_FUNCTIONS(F)            \
    F(cairo_image_surface_create_for_data) \
    F(cairo_create)                        \
    F(cairo_scale)                         \
    F(cairo_destroy)                       \
    F(cairo_surface_flush)                 \
    F(cairo_surface_destroy)

#define MURA_GOBJECT_FUNCTIONS(F) F(g_object_unref)

#define MURA_GIO_FUNCTIONS(F) F(g_memory_input_stream_new_from_data)

struct SVGLibrary {
    MURA_RSVG_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
    MURA_CAIRO_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
    MURA_GOBJECT_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
    MURA_GIO_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
};

// The functions, loaded at the first call; null when a library cannot be loaded,
// with the reason in *error (the first failed call also names it on stderr).
const SVGLibrary* svgLibrary(std::string* error = nullptr);
