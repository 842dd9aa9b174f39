#include "engine/platform/jpeg_decoder.h"

// jpeglib.h uses FILE and size_t without including their headers.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <QImage>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/platform/jpeg_error.h"
#include "engine/platform/pixel_memory.h"

namespace orra {

namespace {

// libjpeg reports errors by longjmp back to the setjmp of the function that
// called it, so the two functions that call libjpeg hold plain data only: no
// object with a destructor lives across their setjmp.

enum Start { Started, NotJpeg, OtherSpace, TooLarge };

// libjpeg's progress hook, called between rows of blocks: while a progressive
// (or multi-scan) image is read in whole inside jpeg_start_decompress, and as
// rows are put out. A decode that has been cancelled is stopped there, by the
// same longjmp as an error, so a large progressive image gives up promptly
// instead of reading all its scans first.
struct CancelHook {
    jpeg_progress_mgr pub;
    const std::atomic<bool>* cancelled;
    JpegErrorManager* err;
};

void checkCancelled(j_common_ptr cinfo) {
    auto* hook = reinterpret_cast<CancelHook*>(cinfo->progress);
    if (hook->cancelled->load(std::memory_order_relaxed)) std::longjmp(hook->err->jump, 1);
}

Start startDecode(jpeg_decompress_struct* cinfo, JpegErrorManager* err, CancelHook* hook,
                  const unsigned char* data, size_t size, long long maxBytes, int boxW, int boxH) {
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(cinfo);
        return NotJpeg;
    }
    jpeg_create_decompress(cinfo);
    if (hook->cancelled) {
        hook->pub = jpeg_progress_mgr();
        hook->pub.progress_monitor = checkCancelled;
        hook->err = err;
        cinfo->progress = &hook->pub;
    }
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(cinfo);
        return NotJpeg;
    }
    const J_COLOR_SPACE space = cinfo->jpeg_color_space;
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB) {
        jpeg_destroy_decompress(cinfo);
        return OtherSpace;
    }
    const long long bytes = static_cast<long long>(cinfo->image_width) * cinfo->image_height * 4;
    if (cinfo->image_width == 0 || cinfo->image_height == 0 || bytes > maxBytes) {
        jpeg_destroy_decompress(cinfo);
        return TooLarge;
    }
    cinfo->out_color_space = JCS_EXT_BGRA;  // alpha bytes are written as 0xff
    if (boxW > 0 && boxH > 0) {
        cinfo->scale_num = unsigned(
            JpegDecoder::scaleFor(int(cinfo->image_width), int(cinfo->image_height), boxW, boxH));
        cinfo->scale_denom = 8;
    }
    jpeg_start_decompress(cinfo);
    return Started;
}

// Reads every row into bits (rows of stride bytes) and releases the decoder.
bool readRows(jpeg_decompress_struct* cinfo, JpegErrorManager* err, unsigned char* bits,
              long stride, const std::atomic<bool>* cancelled) {
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    JSAMPROW rows[16];
    while (cinfo->output_scanline < cinfo->output_height) {
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            jpeg_abort_decompress(cinfo);
            jpeg_destroy_decompress(cinfo);
            return false;
        }
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(16, cinfo->output_height - first);
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = bits + (first + i) * stride;
        if (jpeg_read_scanlines(cinfo, rows, n) == 0) break;
    }
    // Rows the decoder could not produce are grey rather than left undefined.
    if (cinfo->output_scanline < cinfo->output_height) err->endedEarly = true;
    for (JDIMENSION y = cinfo->output_scanline; y < cinfo->output_height; ++y)
        std::memset(bits + y * stride, 0x80, size_t(stride));
    jpeg_abort_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

}  // namespace

int JpegDecoder::scaleFor(int w, int h, int boxW, int boxH) {
    if (w <= 0 || h <= 0 || boxW <= 0 || boxH <= 0) return 8;
    // The fitted size (never enlarged), then the smallest n/8 that covers it.
    const double fit = std::min({double(boxW) / w, double(boxH) / h, 1.0});
    for (int n = 1; n < 8; ++n)
        if (n / 8.0 >= fit) return n;
    return 8;
}

JpegDecoder::Result JpegDecoder::decode(const unsigned char* data, size_t size, long long maxBytes,
                                        QImage* out) {
    return decode(data, size, maxBytes, out, Options());
}

JpegDecoder::Result JpegDecoder::decode(const unsigned char* data, size_t size, long long maxBytes,
                                        QImage* out, const Options& options) {
    if (!data || size == 0 || !out) return Result::Failed;
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    err.attach(&cinfo);
    CancelHook hook{jpeg_progress_mgr(), options.cancelled, &err};
    switch (startDecode(&cinfo, &err, &hook, data, size, maxBytes, options.minWidth,
                        options.minHeight)) {
        case Started:
            break;
        case OtherSpace:
            return Result::Unsupported;
        case NotJpeg:
        case TooLarge:
            return Result::Failed;
    }
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    auto* bits = static_cast<uchar*>(allocatePixels(size_t(w) * size_t(h) * 4u));
    if (!bits) {
        jpeg_destroy_decompress(&cinfo);
        return Result::Failed;
    }
    QImage image(bits, w, h, qsizetype(w) * 4, QImage::Format_RGB32, std::free, bits);
    if (image.isNull()) {
        std::free(bits);
        jpeg_destroy_decompress(&cinfo);
        return Result::Failed;
    }
    if (!readRows(&cinfo, &err, image.bits(), long(image.bytesPerLine()), options.cancelled))
        return Result::Failed;
    *out = std::move(image);
    if (options.endedEarly) *options.endedEarly = err.endedEarly;
    return Result::Decoded;
}

}  // namespace orra
