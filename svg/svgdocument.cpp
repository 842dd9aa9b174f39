/*
 * Turns SVG bytes into librsvg documents and draws them into QImages. createFromFile reads a
 * capped regular file, inflates it when it starts with the gzip magic bytes and hands the text to
 * createFromData. createFromData preflights the text, opens librsvg, parses it from a memory
 * stream and derives the capped natural size. render gives librsvg a cairo context over a fresh
 * QImage. Each document owns one reference to its handle, which the destructor drops through the
 * same loaded function table.
 */
#include "svg/svgdocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <cerrno>
#include <cmath>

#include "svg/svg_library.h"
#include "svg/svglimits.h"
#include "svg/svgpreflight.h"

namespace {

using namespace svglimits;

// librsvg, loaded by createFromData before any document exists.
const SVGLibrary& lib() { return *svgLibrary(); }

// Inflates gzip data, refusing output past the file cap (a gzip bomb).
bool gunzip(const QByteArray& in, QByteArray* out) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper, the format whose magic bytes
    // createFromFile tests.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    // The input comes from readRegularFile, so it is at most kMaxFileBytes and fits zlib's 32-bit
    // count.
    zs.avail_in = uInt(in.size());
    out->clear();
    char chunk[64 * 1024];
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        status = inflate(&zs, Z_NO_FLUSH);
        // A truncated stream leaves inflate unable to progress; it returns Z_BUF_ERROR, the loop
        // stops and the result is false.
        if (status != Z_OK && status != Z_STREAM_END) break;
        out->append(chunk, qsizetype(sizeof chunk - zs.avail_out));
        // The output can end up to one chunk past the cap before this stops it; the return value
        // then reports failure.
        if (out->size() > kMaxFileBytes) break;
    }
    inflateEnd(&zs);
    return status == Z_STREAM_END && out->size() <= kMaxFileBytes;
}

// Reads a regular file of at most kMaxFileBytes. Opening without blocking and
// checking the opened file keeps a FIFO from stalling the reader forever and
// a device such as /dev/zero from being read at all.
bool readRegularFile(const QString& path, QByteArray* out) {
    QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) return false;
    int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // The checks use the opened descriptor, not the path, so the file that was checked is the file
    // that gets read.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileBytes;
    if (ok) {
        out->resize(qsizetype(info.st_size));
        qsizetype done = 0;
        while (done < out->size()) {
            ssize_t got = ::read(fd, out->data() + done, size_t(out->size() - done));
            if (got < 0 && errno == EINTR) continue;
            // End of file or an error ends the read; the buffer is then cut to what arrived.
            if (got <= 0) break;
            done += got;
        }
        out->resize(done);  // a file that shrank while being read
    }
    ::close(fd);
    return ok;
}

// An absolute length in CSS pixels; NaN for percentages (they need a
// viewport the image does not have). Font-relative units use the initial
// font size of 16px.
double toPixels(const RsvgLength& length) {
    // Example: 2cm gives 2 * 96 / 2.54, about 75.6 px; 12pt gives 16 px; an ex is taken as half an
    // em.
    switch (length.unit) {
        case RSVG_UNIT_PX:
            return length.length;
        case RSVG_UNIT_EM:
            return length.length * 16.0;
        case RSVG_UNIT_EX:
            return length.length * 8.0;
        case RSVG_UNIT_IN:
            return length.length * 96.0;
        case RSVG_UNIT_CM:
            return length.length * 96.0 / 2.54;
        case RSVG_UNIT_MM:
            return length.length * 96.0 / 25.4;
        case RSVG_UNIT_PT:
            return length.length * 96.0 / 72.0;
        case RSVG_UNIT_PC:
            return length.length * 96.0 / 6.0;
        case RSVG_UNIT_PERCENT:
            break;
    }
    // Percentages, and any value not listed above, end here.
    return NAN;
}

}  // namespace

QSize SVGDocument::cappedSize(double w, double h) {
    // Written as !(w > 0) so that NaN is rejected too.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return {};
    // Example: 40000 x 10000 gets scale min(1, 0.41, 1.64, 0.29) = 0.29, about 11585 x 2896.
    double scale =
        std::min({1.0, kMaxSide / w, kMaxSide / h, std::sqrt(double(kMaxPixels) / (w * h))});
    // A side never rounds to zero: 100000 x 1 gets scale 0.16384 and becomes 16384 x 1.
    auto side = [&](double v) { return std::max(1, int(std::lround(v * scale))); };
    QSize size(std::min(side(w), kMaxSide), std::min(side(h), kMaxSide));
    // Rounding up can push the area just past kMaxPixels; both sides shrink by one until it fits.
    while (int64_t(size.width()) * size.height() > kMaxPixels)
        size = QSize(std::max(1, size.width() - 1), std::max(1, size.height() - 1));
    return size;
}

SVGDocument::SVGDocument(RsvgHandle* handle, QSize natural, bool hasViewBox)
    : handle_(handle), natural_(natural), hasViewBox_(hasViewBox) {}

// lib() is valid here, because a document is only constructed after svgLibrary() succeeded in
// createFromData.
SVGDocument::~SVGDocument() { lib().g_object_unref(handle_); }

std::unique_ptr<SVGDocument> SVGDocument::createFromFile(const QString& path) {
    QByteArray data;
    if (!readRegularFile(path, &data)) return nullptr;
    if (data.startsWith("\x1f\x8b")) {
        QByteArray inflated;
        if (!gunzip(data, &inflated)) return nullptr;
        data = std::move(inflated);
    }
    // Inflated text passes through the same checks as plain text.
    return createFromData(data);
}

std::unique_ptr<SVGDocument> SVGDocument::createFromData(const QByteArray& data) {
    // Empty or preflight-rejected data returns before librsvg is ever opened.
    if (data.isEmpty() || !SVGPreflight::check(data)) return nullptr;
    if (!svgLibrary()) return nullptr;

    GInputStream* stream =
        lib().g_memory_input_stream_new_from_data(data.constData(), data.size(), nullptr);
    GError* error = nullptr;
    // No base file: references to other files and URLs are refused.
    RsvgHandle* handle = lib().rsvg_handle_new_from_stream_sync(
        stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    lib().g_object_unref(stream);
    if (!handle) {
        // The parse error's text is dropped; callers see only null.
        g_clear_error(&error);
        return nullptr;
    }
    // 96 dpi makes librsvg's own unit conversion agree with toPixels.
    lib().rsvg_handle_set_dpi(handle, 96.0);

    gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
    RsvgLength width{}, height{};
    RsvgRectangle viewBox{};
    lib().rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &width, &hasHeight, &height,
                                               &hasViewBox, &viewBox);
    // A zero or negative viewBox counts as none, so the ratio below never divides by zero.
    hasViewBox = hasViewBox && viewBox.width > 0 && viewBox.height > 0;

    double w = hasWidth ? toPixels(width) : NAN;
    double h = hasHeight ? toPixels(height) : NAN;
    // Example: width 200, no height and a viewBox of 400 x 100 give ratio 4, so the height is 50.
    // A percentage width is NaN and is handled as missing.
    if (hasViewBox) {
        double ratio = viewBox.width / viewBox.height;
        if (std::isnan(w) && std::isnan(h)) {
            w = viewBox.width;
            h = viewBox.height;
        } else if (std::isnan(w)) {
            w = h * ratio;
        } else if (std::isnan(h)) {
            h = w / ratio;
        }
    }
    if (std::isnan(w)) w = 300;
    if (std::isnan(h)) h = 150;
    QSize natural = cappedSize(w, h);
    // Empty for a zero, negative or infinite derived size; the handle is released, since no
    // document takes it.
    if (natural.isEmpty()) {
        lib().g_object_unref(handle);
        return nullptr;
    }
    return std::unique_ptr<SVGDocument>(new SVGDocument(handle, natural, hasViewBox));
}

QImage SVGDocument::render(QSize size) const {
    // These are the same caps cappedSize applies, so its result is always accepted.
    if (size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide ||
        int64_t(size.width()) * size.height() > kMaxPixels)
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);

    // Cairo's ARGB32 is native-endian premultiplied: the same bytes as the
    // QImage format, so librsvg draws straight into the image.
    cairo_surface_t* surface = lib().cairo_image_surface_create_for_data(
        image.bits(), CAIRO_FORMAT_ARGB32, size.width(), size.height(), int(image.bytesPerLine()));
    cairo_t* cr = lib().cairo_create(surface);
    RsvgRectangle viewport{0, 0, double(size.width()), double(size.height())};
    // Example: natural size 100 x 50 drawn at 200 x 200 scales by 2 across and 4 down, so the
    // document stretches and its aspect ratio is not kept.
    if (!hasViewBox_) {
        // Without a viewBox librsvg would draw at the natural size, clipped.
        lib().cairo_scale(cr, double(size.width()) / natural_.width(),
                          double(size.height()) / natural_.height());
        viewport = {0, 0, double(natural_.width()), double(natural_.height())};
    }
    GError* error = nullptr;
    bool ok = lib().rsvg_handle_render_document(handle_, cr, &viewport, &error);
    g_clear_error(&error);
    lib().cairo_destroy(cr);
    // Flushing before the surface is destroyed makes sure all drawing has reached the image's
    // bytes, which the surface only borrows.
    lib().cairo_surface_flush(surface);
    lib().cairo_surface_destroy(surface);
    // A failed draw discards whatever was partly drawn.
    return ok ? image : QImage();
}
