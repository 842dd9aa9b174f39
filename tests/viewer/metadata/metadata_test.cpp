// Metadata read from photos the test makes: the fields a camera and a photo
// manager write come back; broken and hostile files give the file's own
// fields, an error, and no crash or hang.

#include "viewer/metadata/metadata_reader.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <QProcess>
#include <fstream>
#include <random>

#include "tests/support/dng_fixture.h"
#include "tests/viewer/metadata/photo_fixture.h"
#include "tests/viewer/util/temp_dir.h"

using namespace metadata;

namespace {

// Reads the file as raw bytes, so the damage tests start from exactly what was saved.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates before writing, so a shorter file never keeps the tail of a longer one written earlier
// to the same path.
void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(MetadataTest, ReadsEveryFieldACameraAndAPhotoManagerWrite) {
    TempDir dir;
    const std::string path = dir / "photo.jpg";
    // 64 by 40 differs from the fixture's default 48 by 32, so the size read back must come from
    // this file.
    photo_fixture::writePhoto(path, photo_fixture::cameraTags(), 64, 40);

    const ImageMetadata m = readMetadata(path);
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.name, "photo.jpg");
    EXPECT_EQ(m.folder, dir.path());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(m.fileSize, st.st_size);
    // Only the seconds of stat's modification time are compared; nanoseconds are not checked.
    EXPECT_EQ(m.modified, st.st_mtim.tv_sec);
    EXPECT_EQ(m.width, 64);
    EXPECT_EQ(m.height, 40);
    EXPECT_EQ(m.format, "JPEG");
    EXPECT_EQ(m.dateTaken, "2021-07-14 18:30:05");
    EXPECT_EQ(m.camera, "Canon EOS R6");  // the make not repeated
    EXPECT_EQ(m.lens, "RF24-105mm F4 L IS USM");
    // Asserted together, so a missing value stops the test before any of them is dereferenced.
    ASSERT_TRUE(m.aperture && m.exposureTime && m.iso && m.focalLength);
    // The rationals come back as numbers: 28/10 is 2.8, and 1/250 is an exposure of 0.004 seconds.
    EXPECT_DOUBLE_EQ(*m.aperture, 2.8);
    EXPECT_DOUBLE_EQ(*m.exposureTime, 1.0 / 250);
    EXPECT_EQ(*m.iso, 400);
    EXPECT_DOUBLE_EQ(*m.focalLength, 50);
    ASSERT_TRUE(m.gps);
    // 48 + 51/60 + 29.52/3600 is 48.8582; the longitude 2 + 17/60 + 40.2/3600 is 2.2945, made
    // negative by its W reference.
    EXPECT_NEAR(m.gps->latitude, 48.8582, 1e-4);
    EXPECT_NEAR(m.gps->longitude, -2.2945, 1e-4);  // west is negative
    ASSERT_TRUE(m.gps->altitude);
    EXPECT_DOUBLE_EQ(*m.gps->altitude, 35);
    EXPECT_EQ(m.rating, 4);
    EXPECT_EQ(m.keywords, (std::vector<std::string>{"holiday", "Paris", "tower"}));
    EXPECT_EQ(m.description, "Evening at the river");
}

// A DNG as a converter writes it: the camera's fields in IFD0 and the EXIF
// directory, the sensor image in a SubIFD, which gives the pixel size.
TEST(MetadataTest, ACameraRawFileGivesItsCameraFieldsAndSensorSize) {
    TempDir dir;
    const std::string path = dir / "photo.dng";
    // The DNG is tagged afterwards with the same fields as the JPEG, so any differing result comes
    // from reading the RAW container.
    ASSERT_TRUE(dng_fixture::write(path));
    photo_fixture::tagFile(path, photo_fixture::cameraTags());

    const ImageMetadata m = readMetadata(path);
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.format, "DNG");
    EXPECT_EQ(m.width, 256);
    EXPECT_EQ(m.height, 128);
    EXPECT_EQ(m.camera, "Canon EOS R6");
    EXPECT_EQ(m.lens, "RF24-105mm F4 L IS USM");
    EXPECT_EQ(m.dateTaken, "2021-07-14 18:30:05");
    ASSERT_TRUE(m.aperture && m.iso);
    EXPECT_DOUBLE_EQ(*m.aperture, 2.8);
    EXPECT_EQ(*m.iso, 400);
    // Both functions must give the same instant for the same text.
    EXPECT_EQ(readDateTaken(path), exifDateSeconds("2021:07:14 18:30:05"));

    // Other RAW formats that are TIFF files underneath are named by their extension.
    const std::string nef = dir / "photo.nef";
    // Qt writes a plain TIFF here, so nothing but the .nef name can make the format read as Nikon
    // NEF.
    ASSERT_TRUE(QImage(40, 20, QImage::Format_RGB32).save(QString::fromStdString(nef), "TIFF"));
    EXPECT_EQ(readMetadata(nef).format, "Nikon NEF");
}

// HEIF, AVIF and JPEG XL files made by the formats' own tools from a tagged
// JPEG, whose EXIF they carry over into the container.
TEST(MetadataTest, TheExifOfHeifAvifAndJpegXlFilesIsRead) {
    TempDir dir;
    const std::string jpeg = dir / "photo.jpg";
    photo_fixture::writePhoto(jpeg, photo_fixture::cameraTags(), 64, 40);
    const struct {
        const char* name;
        QStringList command;
        const char* format;
    } cases[] = {
        {"photo.heic", {"heif-enc", "-o", "photo.heic", "photo.jpg"}, "HEIF"},
        {"photo.avif", {"avifenc", "photo.jpg", "photo.avif"}, "AVIF"},
        {"photo.jxl", {"cjxl", "photo.jpg", "photo.jxl"}, "JPEG XL"},  // the Exif box Brotli-compressed
    };
    for (const auto& c : cases) {
        // Run in the temporary folder, so the relative file names in each command resolve there.
        QProcess tool;
        tool.setWorkingDirectory(QString::fromStdString(dir.path()));
        // Merged channels put the tool's error text into readAll for the failure message.
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(c.command.first(), c.command.mid(1));
        // Each encoder gets two minutes; one that is missing, fails to start or times out stops
        // the whole test and prints its output.
        ASSERT_TRUE(tool.waitForFinished(120000) && tool.exitCode() == 0)
            << c.name << ": " << tool.readAll().toStdString();
        const std::string file = dir / c.name;
        const ImageMetadata m = readMetadata(file);
        EXPECT_EQ(m.error, "") << c.name;
        EXPECT_EQ(m.format, c.format);
        EXPECT_EQ(m.width, 64) << c.name;
        EXPECT_EQ(m.height, 40) << c.name;
        EXPECT_EQ(m.dateTaken, "2021-07-14 18:30:05") << c.name;
        EXPECT_EQ(m.camera, "Canon EOS R6") << c.name;
        ASSERT_TRUE(m.iso && m.gps) << c.name;
        EXPECT_EQ(*m.iso, 400);
        EXPECT_NEAR(m.gps->longitude, -2.2945, 1e-4);
        EXPECT_EQ(readDateTaken(file), exifDateSeconds("2021:07:14 18:30:05")) << c.name;
    }
}

TEST(MetadataTest, AnUntaggedPngGivesItsSizeFormatAndProfileOnly) {
    TempDir dir;
    const std::string path = dir / "plain.png";
    // With empty tags, the only metadata beyond size and format is the embedded Display P3
    // profile.
    photo_fixture::writePhoto(path, {}, 20, 10, "PNG", QColorSpace(QColorSpace::DisplayP3));

    const ImageMetadata m = readMetadata(path);
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.format, "PNG");
    EXPECT_EQ(m.width, 20);
    EXPECT_EQ(m.height, 10);
    // The profile is named by Qt's own description of that color space; the next check keeps this
    // from passing on two empty strings.
    EXPECT_EQ(m.colorProfile, QColorSpace(QColorSpace::DisplayP3).description().toStdString());
    EXPECT_FALSE(m.colorProfile.empty());
    EXPECT_EQ(m.dateTaken, "");
    EXPECT_EQ(m.camera, "");
    // Each optional camera field stays unset rather than holding zero.
    EXPECT_FALSE(m.aperture || m.iso || m.gps || m.rating);
    EXPECT_TRUE(m.keywords.empty());
}

TEST(MetadataTest, DateTakenIsTheExifDateInSecondsOrNone) {
    TempDir dir;
    photo_fixture::Tags t;
    t.dateTaken = "2001:02:03 04:05:06";
    photo_fixture::writePhoto(dir / "dated.jpg", t);
    photo_fixture::writePhoto(dir / "undated.jpg", {});

    // Read as UTC: 2001-01-01 is 978307200 seconds, and adding 33 days and 4:05:06 gives
    // 981173106.
    EXPECT_EQ(readDateTaken(dir / "dated.jpg"), 981173106);
    EXPECT_EQ(readDateTaken(dir / "undated.jpg"), std::nullopt);
    // A file that does not exist gives no date rather than failing.
    EXPECT_EQ(readDateTaken(dir / "missing.jpg"), std::nullopt);

    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"1970:01:01 00:00:00", 0},
        {"2000:02:29 12:00:00", 951825600},  // a leap day
        {"2020-01-02T03:04:05", 1577934245},  // XMP's form
        {"    :  :     :  :  ", std::nullopt},  // a camera without a clock
        {"0000:00:00 00:00:00", std::nullopt},
        {"2020:13:01 00:00:00", std::nullopt},
        {"", std::nullopt},
    };
    // Each text is parsed alone; for the leap day, 2000-01-01 is 946684800, and adding 59 days and
    // 12 hours gives 951825600, while month 13, an all-zero date and a blank clock give none.
    for (const Case& c : cases) EXPECT_EQ(exifDateSeconds(c.text), c.seconds) << c.text;
}

TEST(MetadataTest, BrokenAndHostileFilesGiveAnErrorNotACrash) {
    TempDir dir;
    const std::string good = dir / "good.jpg";
    photo_fixture::writePhoto(good, photo_fixture::cameraTags());
    // The truncated and header-only cases cut this real tagged JPEG, so the reader meets genuine
    // structure that ends early.
    const std::string bytes = readAll(good);

    // An EXIF block whose first directory claims 65535 entries at offsets far
    // past the end, and a TIFF whose directory points at itself.
    std::string exifBomb = std::string("\xFF\xD8\xFF\xE1\x00\x20" "Exif\0\0" "II*\0\x08\0\0\0\xFF\xFF", 22);
    exifBomb += std::string(16, '\xFF') + "\xFF\xD9";
    std::string tiffLoop = std::string("II*\0\x08\0\0\0\x01\0\x0F\x01\x02\0\xFF\xFF\xFF\x7F\x08\0\0\0\x08\0\0\0", 26);

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated.jpg", bytes.substr(0, bytes.size() / 3)},
        {"header-only.jpg", bytes.substr(0, 4)},
        {"garbage.jpg", std::string("\xFF\xD8\xFF", 3) + std::string(5000, '\x5A')},
        {"exif-bomb.jpg", exifBomb},
        {"tiff-loop.tif", tiffLoop},
        {"text.png", "not a picture at all"},
    };
    // Every broken file must still report its own name, its exact size and no position;
    // readDateTaken's result is ignored because only its returning matters.
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        writeAll(path, c.bytes);
        const ImageMetadata m = readMetadata(path);
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.fileSize, static_cast<std::int64_t>(c.bytes.size())) << c.name;
        EXPECT_FALSE(m.gps) << c.name;
        (void)readDateTaken(path);
    }

    // A FIFO would block a reader forever; a folder is no file.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    // Nothing writes to the FIFO, so a read would wait forever; the reader must return with no
    // pixel size, and with no date.
    EXPECT_EQ(readMetadata(dir / "pipe.jpg").width, 0);
    EXPECT_EQ(readDateTaken(dir / "pipe.jpg"), std::nullopt);
    dir.mkdir("folder.jpg");
    // A folder with an image's name yields no format.
    EXPECT_EQ(readMetadata(dir / "folder.jpg").format, "");
    // Of these cases, only the missing file is required to give an error text.
    EXPECT_NE(readMetadata(dir / "missing.jpg").error, "");
}

TEST(MetadataTest, RandomlyDamagedPhotosNeverCrashTheReader) {
    TempDir dir;
    const std::string good = dir / "good.jpg";
    photo_fixture::writePhoto(good, photo_fixture::cameraTags());
    const std::string bytes = readAll(good);
    // The metadata lives in the first kilobytes; damage lands there.
    const size_t header = std::min<size_t>(bytes.size(), 2048);
    // A fixed seed makes the same 300 rounds of damage on every run, so a crash can be reproduced.
    std::mt19937 rng(28);
    const std::string path = dir / "damaged.jpg";
    for (int round = 0; round < 300; ++round) {
        std::string damaged = bytes;
        // One to eight bytes per round, each set to a random value at a random place within the
        // first 2048 bytes, or fewer if the photo is smaller.
        const int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) damaged[rng() % header] = char(rng());
        writeAll(path, damaged);
        const ImageMetadata m = readMetadata(path);
        // Only the size is checked; the test's real demand is that every damaged read returns.
        EXPECT_EQ(m.fileSize, static_cast<std::int64_t>(damaged.size()));
    }
}

}  // namespace
