/*
 * Decodes a CMYK or YCCK JPEG that carries a CMYK profile and returns a display-ready QImage.
 * readInk uses libjpeg to turn the bytes into a heap buffer of four ink bytes per pixel and hands
 * its ownership to decode. decode then passes the buffer to ColorManager::cmykToDisplay for the
 * profile conversion and frees it afterwards.
 */
#include "engine/platform/cmyk_jpeg.h"

// jpeglib.h uses FILE and size_t without including their headers.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <QImage>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "engine/platform/color_manager.h"
#include "engine/platform/jpeg_error.h"

namespace orra {

namespace {

// libjpeg returns by longjmp on errors: this function holds plain data only.
// Fills *cmyk (4 bytes a pixel) and the size; false on any failure.
bool readInk(const unsigned char* data, size_t size, long long maxBytes, unsigned char** cmyk,
             int* w, int* h, bool* adobe) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    err.attach(&cinfo);
    // Volatile, so the longjmp path still sees the buffer that was allocated after setjmp and can
    // free it.
    unsigned char* volatile pixels = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete[] pixels;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        (cinfo.jpeg_color_space != JCS_CMYK && cinfo.jpeg_color_space != JCS_YCCK) ||
        static_cast<long long>(cinfo.image_width) * cinfo.image_height * 4 > maxBytes) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Asking for CMYK output makes libjpeg convert YCCK to CMYK too, so the caller always receives
    // ink values.
    cinfo.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * 4;
    pixels = new (std::nothrow) unsigned char[stride * cinfo.output_height];
    if (!pixels) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + size_t(cinfo.output_scanline) * stride;
        // A zero-row read ends the loop instead of spinning on it.
        if (jpeg_read_scanlines(&cinfo, &row, 1) == 0) break;
    }
    // Rows a file cut short lacks are left without ink (white).
    for (JDIMENSION y = cinfo.output_scanline; y < cinfo.output_height; ++y)
        for (size_t i = 0; i < stride; ++i)
            pixels[y * stride + i] = cinfo.saw_Adobe_marker ? 0xff : 0;
    *w = int(cinfo.output_width);
    *h = int(cinfo.output_height);
    *adobe = cinfo.saw_Adobe_marker;
    *cmyk = pixels;
    // Abort rather than finish, because finishing a file that still has unread rows would raise an
    // error.
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool CmykJpeg::hasCmykProfile(const ColorInfo& color) { return ColorManager::isCmykProfile(color); }

bool CmykJpeg::decode(const unsigned char* data, size_t size, long long maxBytes,
                      const ColorInfo& color, QImage* out, bool toSrgb) {
    // The profile is checked before decoding, so pixels that could not be converted are never
    // decoded.
    if (!data || !out || !hasCmykProfile(color)) return false;
    unsigned char* cmyk = nullptr;
    int w = 0, h = 0;
    bool adobe = false;
    if (!readInk(data, size, maxBytes, &cmyk, &w, &h, &adobe)) return false;
    // The Adobe flag selects the inverted ink layout for the transform.
    const bool ok = ColorManager::cmykToDisplay(cmyk, w, h, adobe, color, out, toSrgb);
    delete[] cmyk;
    return ok;
}

}  // namespace orra
