#pragma once

// Small DNG files written by the tests with libtiff, laid out as cameras and
// converters write them: IFD0 holds the preview (a JPEG, or 8-bit RGB rows)
// and the DNG tags, a SubIFD holds the sensor's Bayer data (16 bits, RGGB).
// The camera's colour matrix is sRGB's, so grey sensor values develop grey.
//
// The sensor image has vertical stripes four pixels wide, bright and dark,
// with a bright square at its top left; the preview is blue with a red square
// at its top left. A preview shows no stripes at all: a picture with stripes
// was developed from the sensor data, and the squares tell how it was turned.

#include <tiffio.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <string>
#include <vector>

namespace dng_fixture {

struct Options {
    int width = 256;  // the sensor image as stored, before the orientation
    int height = 128;
    int previewWidth = 64;  // 0: no preview
    int previewHeight = 32;
    bool jpegPreview = true;  // else uncompressed RGB rows
    int orientation = 1;      // the TIFF orientation tag (6: turn a quarter clockwise)
    std::string make = "Mura";
    std::string model = "Mura Test Camera";
    // false: the sensor directory claims its size but holds a few bytes, as a
    // hostile file would.
    bool sensorData = true;
    // Drawn as the preview, scaled to its size, instead of the blue one.
    QImage previewPicture;
};

// The sensor value at x, y: stripes, and a bright square at the top left.
inline uint16_t sensorValue(int x, int y, int height) {
    const int side = height / 2;
    if (x < side && y < side) return 60000;
    return (x / 4) % 2 ? 1000 : 50000;
}

inline QImage previewImage(const Options& o) {
    if (!o.previewPicture.isNull())
        return o.previewPicture.scaled(o.previewWidth, o.previewHeight, Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    QImage img(o.previewWidth, o.previewHeight, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 255));
    QPainter p(&img);
    p.fillRect(0, 0, o.previewHeight / 2, o.previewHeight / 2, QColor(255, 0, 0));
    return img;
}

// Writes the DNG at path; false when libtiff could not.
inline bool write(const std::string& path, const Options& o = Options()) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    bool ok = true;
    const bool preview = o.previewWidth > 0 && o.previewHeight > 0;
    // IFD0: the preview (or, without one, a 1 x 1 stand-in, as the directory
    // must hold an image) and the tags that make the file a DNG.
    const QImage shown = preview ? previewImage(o) : QImage();
    const int w0 = preview ? o.previewWidth : 1, h0 = preview ? o.previewHeight : 1;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w0);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h0);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h0);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, o.orientation);
    TIFFSetField(tif, TIFFTAG_MAKE, o.make.c_str());
    TIFFSetField(tif, TIFFTAG_MODEL, o.model.c_str());
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "Mura tests");
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, (o.make + " " + o.model).c_str());
    // XYZ (D65) to linear sRGB: the "camera" sees sRGB's primaries.
    const float matrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                             0.0415f, 0.0557f,  -0.2040f, 1.0570f};
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    toff_t subifd[1] = {0};
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subifd);
    if (preview && o.jpegPreview) {
        // The whole JPEG file is the strip, as cameras store it.
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        shown.save(&buffer, "JPEG", 95);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
        ok = TIFFWriteRawStrip(tif, 0, jpeg.data(), jpeg.size()) >= 0;
    } else {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        std::vector<uint8_t> rows(size_t(w0) * h0 * 3, 0);
        for (int y = 0; preview && y < h0; ++y)
            for (int x = 0; x < w0; ++x) {
                const QRgb p = shown.pixel(x, y);
                uint8_t* d = &rows[(size_t(y) * w0 + x) * 3];
                d[0] = uint8_t(qRed(p));
                d[1] = uint8_t(qGreen(p));
                d[2] = uint8_t(qBlue(p));
            }
        ok = TIFFWriteEncodedStrip(tif, 0, rows.data(), tmsize_t(rows.size())) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);

    // The SubIFD: the sensor data.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, o.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, o.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, o.height);
    const uint16_t dims[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dims);
    const uint8_t pattern[4] = {0, 1, 1, 2};  // R G / G B
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    const uint32_t white = 65535;
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    if (o.sensorData) {
        std::vector<uint16_t> sensor(size_t(o.width) * o.height);
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x)
                sensor[size_t(y) * o.width + x] = sensorValue(x, y, o.height);
        ok = ok && TIFFWriteEncodedStrip(tif, 0, sensor.data(), tmsize_t(sensor.size() * 2)) >= 0;
    } else {
        uint16_t few[8] = {};
        ok = ok && TIFFWriteRawStrip(tif, 0, few, sizeof few) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

}  // namespace dng_fixture
