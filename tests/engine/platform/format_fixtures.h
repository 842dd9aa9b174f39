#pragma once

// Fixtures for the HEIF, AVIF and JPEG XL decoders, made at test time by the
// formats' own Debian tools (heif-enc, avifenc, cjxl) from images Qt writes.

#include <libheif/heif.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStringList>
#include <cstring>
#include <string>

namespace orra::test {

// Runs a command-line tool; true when it ran and exited with 0.
inline bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return false;
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// 40 x 20, blue with a red 10 x 10 square at the top left: any turn or mirror
// moves the square to another corner.
inline QImage cornerImage() {
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 255));
    QPainter p(&img);
    p.fillRect(0, 0, 10, 10, QColor(255, 0, 0));
    return img;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The corner of img (its 4 x 4 pixels nearest to it, averaged) nearest to red:
// "tl", "tr", "bl" or "br"; "" when none is clearly red.
inline std::string redCorner(const QImage& img) {
    const int w = img.width(), h = img.height();
    struct C {
        const char* name;
        int x, y;
    } corners[] = {{"tl", 2, 2}, {"tr", w - 3, 2}, {"bl", 2, h - 3}, {"br", w - 3, h - 3}};
    std::string found;
    for (const C& c : corners) {
        const QRgb p = img.pixel(c.x, c.y);
        if (qRed(p) > 180 && qBlue(p) < 90) {
            if (!found.empty()) return "";
            found = c.name;
        }
    }
    return found;
}

// img as HEIF written by libheif (x265): turned by irot/imir properties for
// the given orientation, tagged with the nclx colour primaries when
// primaries >= 0 (sRGB transfer), or with the ICC profile when icc is not empty.
inline QByteArray heifEncode(const QImage& src, heif_orientation orientation, int primaries = -1,
                             const QByteArray& icc = {}, int quality = 90) {
    const QImage rgb = src.convertToFormat(QImage::Format_RGB888);
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    if (!icc.isEmpty())
        heif_image_set_raw_color_profile(image, "prof", icc.constData(), size_t(icc.size()));
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, quality);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = orientation;
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (primaries >= 0) {
        heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(primaries));
        heif_nclx_color_profile_set_transfer_characteristics(nclx, 13);
        heif_nclx_color_profile_set_matrix_coefficients(nclx, 6);
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image, nclx);
        options->output_nclx_profile = nclx;
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_context_encode_image(ctx, image, encoder, options, nullptr);
    heif_nclx_color_profile_free(nclx);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(image);
    QByteArray out;
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           static_cast<QByteArray*>(user)->append(static_cast<const char*>(data),
                                                                  qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(ctx, &writer, &out);
    heif_context_free(ctx);
    return out;
}

}  // namespace orra::test
