// The EXIF orientation written in place: tag read back by libexiv2 and by
// ImageMagick, compressed image data untouched, file attributes kept, undo.

#include "viewer/fileops/orientation.h"

#include <sys/xattr.h>

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdio>
#include <random>

#include "tests/viewer/fileops/fileops_support.h"

using namespace fileops;
using namespace fileops_test;

namespace {

// A JPEG of noise (so that it is large for its size) with no EXIF block.
std::string makeJpeg(const std::string& path, int w = 96, int h = 64, int quality = 90) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, rng() | 0xff000000u);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "JPEG", quality));
    return readFile(path);
}

// The compressed image data: everything from the start-of-scan marker on.
std::string scanData(const std::string& jpeg) {
    size_t i = 2;
    while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (marker == 0xDA) return jpeg.substr(i);
        const size_t len = (static_cast<unsigned char>(jpeg[i + 2]) << 8) |
                           static_cast<unsigned char>(jpeg[i + 3]);
        i += 2 + len;
    }
    return {};
}

// What ImageMagick reads as the file's EXIF orientation.
std::string magickOrientation(const std::string& path) {
    const std::string command = "identify -format '%[EXIF:Orientation]' '" + path + "' 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return "no identify";
    char buf[64] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ::pclose(p);
    return std::string(buf, n);
}

TEST(OrientationTest, TurnsComposeAsTheExifValuesSay) {
    const Turn quarterCw = turnOfOrientation(6);
    EXPECT_EQ(quarterCw.then(quarterCw), turnOfOrientation(3));
    EXPECT_EQ(quarterCw.then(quarterCw).then(quarterCw), turnOfOrientation(8));
    EXPECT_EQ(quarterCw.then(turnOfOrientation(8)), turnOfOrientation(1));
    // Mirrored left to right, then a quarter turn clockwise: EXIF 7; then
    // anticlockwise: EXIF 5.
    EXPECT_EQ(turnOfOrientation(2).then(quarterCw), turnOfOrientation(7));
    EXPECT_EQ(turnOfOrientation(2).then(turnOfOrientation(8)), turnOfOrientation(5));
    EXPECT_EQ(turnOfOrientation(4), turnOfOrientation(2).then(turnOfOrientation(3)));
    for (int o = 1; o <= 8; ++o) EXPECT_EQ(orientationOfTurn(turnOfOrientation(o)), o);
    EXPECT_EQ(orientationOfTurn(Turn{2, 0, 0, 1}), 0);
}

TEST(OrientationTest, SavedInPlaceWithoutReencoding) {
    TempDir dir;
    const std::string p = dir / "photo.jpg";
    const std::string original = makeJpeg(p);
    ::chmod(p.c_str(), 0604);
    ASSERT_EQ(::setxattr(p.c_str(), "user.mura.test", "kept", 4, 0), 0);
    setMtime(p, 1500000000);
    EXPECT_EQ(readOrientation(p), 1);
    EXPECT_TRUE(canWriteOrientation(p, nullptr));

    std::string before;
    Result r = writeOrientation(p, stamp(p), 6, &before);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(before, original);
    const std::string saved = readFile(p);
    ASSERT_FALSE(scanData(original).empty());
    EXPECT_EQ(scanData(saved), scanData(original));
    EXPECT_EQ(readOrientation(p), 6);
    EXPECT_EQ(magickOrientation(p), "6");
    // Shown upright by a reader that follows the tag: a 96x64 photo turned a
    // quarter is 64 wide.
    QImageReader reader(QString::fromStdString(p));
    reader.setAutoTransform(true);
    EXPECT_EQ(reader.read().size(), QSize(64, 96));

    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    char value[16] = {};
    EXPECT_EQ(::getxattr(p.c_str(), "user.mura.test", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    // Nothing else is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // Again, over the tag written before; then undo brings back every byte and the time.
    ASSERT_TRUE(writeOrientation(p, stamp(p), 3, nullptr).ok);
    EXPECT_EQ(readOrientation(p), 3);
    EXPECT_EQ(scanData(readFile(p)), scanData(original));
    const struct timespec mtime = {1500000000, 123456789};
    ASSERT_TRUE(replaceContents(p, before, &mtime).ok);
    EXPECT_EQ(readFile(p), original);
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
}

TEST(OrientationTest, FormatsWithoutTheTagSaySo) {
    TempDir dir;
    const std::string p = dir / "picture.png";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(p), "PNG"));
    const std::string bytes = readFile(p);
    std::string why;
    EXPECT_FALSE(canWriteOrientation(p, &why));
    EXPECT_NE(why.find("only JPEG"), std::string::npos) << why;
    Result r = writeOrientation(p, stamp(p), 6, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(readFile(p), bytes);
    // A truncated JPEG is refused with a reason too, and left as it was.
    const std::string q = dir / "cut.jpg";
    const std::string jpeg = makeJpeg(q);
    writeFile(q, jpeg.substr(0, 40));
    r = writeOrientation(q, stamp(q), 6, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(readFile(q), jpeg.substr(0, 40));
}

TEST(OrientationTest, AFullOrReadOnlyDiskKeepsTheOriginal) {
    TempDir dir;
    TmpfsMount full(dir / "full", "size=64k");
    REQUIRE_MOUNT(full);
    TmpfsMount ro(dir / "ro");
    REQUIRE_MOUNT(ro);
    const std::string big = full / "big.jpg";
    const std::string jpeg = makeJpeg(big, 200, 150, 100);
    ASSERT_GT(jpeg.size(), 33000u) << "the photo must not fit twice";
    const std::string small = ro / "small.jpg";
    const std::string smallJpeg = makeJpeg(small);
    ASSERT_TRUE(ro.makeReadOnly());
    const struct {
        std::string path, bytes;
        const char* says;
    } cases[] = {{big, jpeg, "full"}, {small, smallJpeg, "read-only"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        Result r = writeOrientation(c.path, stamp(c.path), 8, nullptr);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_EQ(readFile(c.path), c.bytes);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dirName(c.path)), {}), 1);
    }
}

TEST(OrientationTest, AFileChangedSinceItWasShownIsNotWritten) {
    TempDir dir;
    const std::string p = dir / "photo.jpg";
    makeJpeg(p);
    const FileStamp seen = stamp(p);
    const std::string other = makeJpeg(p + ".new", 32, 32);
    ::rename((p + ".new").c_str(), p.c_str());
    Result r = writeOrientation(p, seen, 6, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("replaced"), std::string::npos) << r.error;
    EXPECT_EQ(readFile(p), other);
}

}  // namespace
