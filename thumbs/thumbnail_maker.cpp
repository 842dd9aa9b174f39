/*
 * Makes a thumbnail image for one file along one of two paths. For a JPEG it first tries the EXIF
 * preview found in the file's first 192 KiB, decoded and turned upright. If that preview is
 * missing, too small or of another shape, or the file is not a JPEG, the image source decodes at
 * reduced size in sRGB, with the cancel flag handed to it. Either way the result is smoothly
 * scaled to fittedSize and converted to a 32-bit format. Cancellation is checked between the two
 * paths and also reported by the decoder.
 */
#include "thumbs/thumbnail_maker.h"

#include <fcntl.h>
#include <unistd.h>

#include <QTransform>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/platform/image.h"
#include "engine/platform/image_properties.h"
#include "engine/platform/image_source.h"
#include "engine/platform/jpeg_decoder.h"
#include "thumbs/exif_preview.h"

namespace thumbs {

namespace {

// EXIF lives in one APP1 segment (at most 64 KiB) near the start of the file.
constexpr size_t kExifReadBytes = 192 * 1024;
// An embedded preview is small; anything larger is not worth decoding here.
constexpr long long kPreviewMaxBytes = 4LL << 20;

// Returns at most limit bytes from the start of the file: fewer for a short file, none when it
// cannot be opened, and what was read so far when a read error stops the loop.
std::vector<unsigned char> readHead(const std::string& path, size_t limit) {
    std::vector<unsigned char> bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    bytes.resize(limit);
    size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

// The preview turned upright as the EXIF orientation says.
QImage upright(const QImage& img, int orientation) {
    QTransform t;
    // Orientations 5 and 7 rotate and then mirror horizontally, 6 and 8 are quarter turns in
    // opposite directions, and values outside 2...8 leave the image as it is.
    switch (orientation) {
    case 2: return img.mirrored(true, false);
    case 3: return img.mirrored(true, true);
    case 4: return img.mirrored(false, true);
    case 5: return img.transformed(t.rotate(90)).mirrored(true, false);
    case 6: return img.transformed(t.rotate(90));
    case 7: return img.transformed(t.rotate(270)).mirrored(true, false);
    case 8: return img.transformed(t.rotate(270));
    default: return img;
    }
}

// The embedded preview of a JPEG whose upright size is w x h, when it covers
// the thumbnail and shows the whole picture (some cameras letterbox it: its
// shape then differs from the photo's); null otherwise.
QImage exifPreview(const std::string& path, int w, int h, int pixels) {
    std::vector<unsigned char> head = readHead(path, kExifReadBytes);
    ExifPreview preview;
    if (!findExifPreview(head.data(), head.size(), &preview)) return {};
    QImage img;
    if (orra::JpegDecoder::decode(preview.data, preview.size, kPreviewMaxBytes, &img) !=
        orra::JpegDecoder::Result::Decoded)
        return {};
    img = upright(img, preview.orientation);
    QSize fit = fittedSize(w, h, pixels);
    // Example: a 4000x3000 photo at 256 pixels fits to 256x192, so a 160x120 preview is too small
    // and rejected.
    if (img.width() < fit.width() || img.height() < fit.height()) return {};
    double shape = double(img.width()) / img.height(), photo = double(w) / h;
    // Example: a 4:3 photo (1.333) rejects a 16:9 preview (1.778), since the difference 0.444
    // exceeds 0.02 x 1.333 = 0.027.
    if (std::abs(shape - photo) > 0.02 * photo) return {};
    return img;
}

}  // namespace

QSize fittedSize(int w, int h, int pixels) {
    // Non-positive sizes give 1x1 rather than a zero size or a division by zero.
    if (w <= 0 || h <= 0) return {1, 1};
    if (w <= pixels && h <= pixels) return {w, h};
    // Example: 4000x3000 into 256 uses scale min(0.064, 0.0853) = 0.064, giving 256x192; max(1,
    // ...) keeps a 10000x1 strip one pixel high instead of zero.
    double scale = std::min(double(pixels) / w, double(pixels) / h);
    return {std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale)))};
}

MadeThumbnail makeThumbnail(const std::string& path, int pixels,
                            const std::shared_ptr<const std::atomic<bool>>& cancel) {
    MadeThumbnail out;
    // A relaxed load is enough: the flag only asks for an early stop and carries no data with it.
    auto stopped = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    std::string error;
    std::unique_ptr<orra::ImageSource> source(orra::ImageSource::createWithFile(path.c_str(), &error));
    if (!source) {
        out.error = error.empty() ? "not an image file" : error;
        return out;
    }
    orra::ImageProperties props;
    if (!source->propertiesAtIndex(0, &props) || props.pixelWidth <= 0 || props.pixelHeight <= 0) {
        out.error = "not an image file";
        return out;
    }
    QImage image;
    // Only JPEG sources try the EXIF preview; for other formats image stays null and the decode
    // below runs.
    if (std::strcmp(source->format(), "jpeg") == 0)
        image = exifPreview(path, props.pixelWidth, props.pixelHeight, pixels);
    // Checked after the preview attempt, so a cancel during it returns before a full decode
    // starts.
    if (stopped()) {
        out.cancelled = true;
        return out;
    }
    if (image.isNull()) {
        // Thumbnails are shared with other programs, which expect sRGB.
        source->srgbTarget(true);
        // The decoder may downscale while decoding; any excess over the box is trimmed by the
        // smooth scale below.
        source->decodeToFit(pixels, pixels);
        if (cancel) source->cancelFlag(cancel);
        std::unique_ptr<orra::Image> decoded(source->createImageAtIndex(0));
        if (!decoded) {
            // A null image after a cancel is reported as cancelled rather than as an error, so it
            // counts as neither a thumbnail nor a failure.
            out.cancelled = source->cancelled() || stopped();
            if (!out.cancelled) out.error = source->error().empty() ? "cannot decode the image" : source->error();
            return out;
        }
        image = decoded->qimage();
    }
    QSize fit = fittedSize(image.width(), image.height(), pixels);
    // Images already within the box are left unscaled, so nothing is enlarged.
    if (fit != image.size()) image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Alpha is kept only where the image has it; opaque images become RGB32.
    out.image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    return out;
}

}  // namespace thumbs
