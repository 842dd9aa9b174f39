#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstdint>
#include <fstream>
#include <vector>

#include "tests/thumbs/thumbs_support.h"
#include "tests/viewer/util/temp_dir.h"
#include "thumbs/exif_preview.h"
#include "thumbs/thumbnail_maker.h"

namespace {

using thumbs_test::mostly;

const QColor kPhoto(30, 160, 40);
const QColor kPreview(20, 40, 200);

QByteArray jpegOf(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "jpg", 90);
    return bytes;
}

// A photo as a camera writes it: an EXIF block right after the start marker
// holding the orientation (IFD0) and a small JPEG preview (IFD1).
std::vector<unsigned char> cameraJpeg(QSize stored, QSize preview, int orientation) {
    QByteArray main = jpegOf(stored.width(), stored.height(), kPhoto);
    QByteArray small = jpegOf(preview.width(), preview.height(), kPreview);
    std::vector<unsigned char> tiff = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    auto u16 = [&](unsigned v) { tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(1);  // IFD0: orientation, then IFD1 at 26
    u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
    u32(26);
    u16(2);  // IFD1: where the preview is and how long
    u16(0x0201), u16(4), u32(1), u32(56);
    u16(0x0202), u16(4), u32(1), u32(uint32_t(small.size()));
    u32(0);
    tiff.insert(tiff.end(), small.begin(), small.end());
    std::vector<unsigned char> out = {0xFF, 0xD8, 0xFF, 0xE1};
    size_t length = 2 + 6 + tiff.size();
    out.insert(out.end(), {uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), main.begin() + 2, main.end());  // the photo's own markers after SOI
    return out;
}

// The embedded preview stands in for a decode when it covers the thumbnail
// and shows the whole photo, turned as the photo is.
TEST(ExifPreview, ServesSmallThumbnailsWhenItCoversThem) {
    struct Row {
        const char* what;
        QSize stored, preview;
        int orientation, pixels;
        QColor expected;
        QSize size;
    } rows[] = {
        {"upright", {1600, 1200}, {160, 120}, 1, 128, kPreview, {128, 96}},
        {"turned a quarter", {1600, 1200}, {160, 120}, 6, 128, kPreview, {96, 128}},
        {"too small for the size", {1600, 1200}, {160, 120}, 1, 256, kPhoto, {256, 192}},
        {"letterboxed preview", {1600, 900}, {160, 120}, 1, 128, kPhoto, {128, 72}},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = dir / "camera.jpg";
        std::vector<unsigned char> bytes = cameraJpeg(row.stored, row.preview, row.orientation);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        thumbs::MadeThumbnail made = thumbs::makeThumbnail(path, row.pixels, nullptr);
        ASSERT_FALSE(made.image.isNull()) << made.error;
        EXPECT_EQ(made.image.size(), row.size);
        EXPECT_TRUE(mostly(made.image, row.expected));
    }
}

// Cut anywhere, the EXIF block is never read past its end (the sanitizer
// build catches any stray read) and a cut preview is not offered.
TEST(ExifPreview, ReadsOnlyInsideATruncatedFile) {
    std::vector<unsigned char> bytes = cameraJpeg({320, 240}, {160, 120}, 1);
    thumbs::ExifPreview whole;
    ASSERT_TRUE(thumbs::findExifPreview(bytes.data(), bytes.size(), &whole));
    size_t app1End = size_t(whole.data - bytes.data()) + whole.size;
    for (size_t n = 0; n < app1End; ++n) {
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + long(n));
        thumbs::ExifPreview p;
        EXPECT_FALSE(thumbs::findExifPreview(cut.data(), cut.size(), &p)) << n;
    }
}

}  // namespace
