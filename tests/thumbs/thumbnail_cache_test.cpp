#include <dirent.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <filesystem>
#include <vector>

#include "tests/support/test_images.h"
#include "tests/thumbs/thumbs_support.h"
#include "tests/viewer/fileops/fileops_support.h"
#include "tests/viewer/util/temp_dir.h"
#include "thumbs/thumbnail_cache.h"

namespace {

using fileops_test::TmpfsMount;
using thumbs_test::Collector;
using thumbs_test::modeOf;
using thumbs_test::mostly;

const QColor kPhoto(30, 160, 40);      // the image file itself
const QColor kOtherProgram(200, 20, 20);  // what "a file manager" cached

// The cache name another program computes, by the standard's own recipe.
std::string cacheName(const std::string& escapedUri) {
    return QCryptographicHash::hash(QByteArray::fromStdString(escapedUri), QCryptographicHash::Md5)
               .toHex()
               .toStdString() +
           ".png";
}

long long mtimeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim.tv_sec;
}

long long sizeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_size;
}

// Writes a thumbnail as a file manager does: a PNG with the keys it chose.
void writeForeignThumbnail(const std::string& path, QSize size, QColor color,
                           const std::map<QString, QString>& keys) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QImage img(size, QImage::Format_ARGB32);
    img.fill(color);
    for (const auto& [k, v] : keys) img.setText(k, v);
    ASSERT_TRUE(img.save(QString::fromStdString(path), "png"));
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    return names;
}

struct CacheTest : ::testing::Test {
    TempDir dir;
    std::string root = dir / "cache/thumbnails";
    // A name that needs escaping, so the URI is not just "file://" + path.
    std::string photo = dir / "my photo #1.jpg";
    std::string uri = "file://" + dir.path() + "/my%20photo%20%231.jpg";
    std::string normal = root + "/normal/" + cacheName(uri);

    void SetUp() override {
        ASSERT_TRUE(testimages::writeSolid(QString::fromStdString(photo), 400, 300, kPhoto));
    }
};

// A thumbnail another program wrote to the standard is used as it is: not
// made again, not rewritten.
TEST_F(CacheTest, UsesAThumbnailAnotherProgramWrote) {
    writeForeignThumbnail(normal, {128, 96}, kOtherProgram,
                          {{"Thumb::URI", QString::fromStdString(uri)},
                           {"Thumb::MTime", QString::number(mtimeOf(photo))},
                           {"Thumb::Size", QString::number(sizeOf(photo))},
                           {"Software", "GNOME::ThumbnailFactory"}});
    std::string before = fileops_test::readFile(normal);
    Collector c(root);
    auto* r = c.get(photo);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->failed);
    EXPECT_TRUE(r->fromCache);
    EXPECT_TRUE(mostly(r->image, kOtherProgram));
    EXPECT_EQ(c.queue.made(), 0);
    EXPECT_EQ(fileops_test::readFile(normal), before);
}

// What is there but cannot be trusted is made again and replaced.
TEST_F(CacheTest, ReplacesStaleAndBrokenThumbnails) {
    struct Row {
        const char* what;
        QSize size;
        long long mtimeShift;
        std::string uri;
        long long sizeShift;
        bool garbage;
    } rows[] = {
        {"another MTime", {128, 96}, -100, uri, 0, false},
        {"another URI", {128, 96}, 0, "file:///elsewhere.jpg", 0, false},
        {"another Size", {128, 96}, 0, uri, 1, false},
        {"larger than its folder's size", {200, 150}, 0, uri, 0, false},
        {"not a PNG at all", {128, 96}, 0, uri, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(root);
        if (row.garbage) {
            std::filesystem::create_directories(root + "/normal");
            fileops_test::writeFile(normal, "\x89PNG\r\n\x1a\n garbage that ends here", 0600);
        } else {
            writeForeignThumbnail(normal, row.size, kOtherProgram,
                                  {{"Thumb::URI", QString::fromStdString(row.uri)},
                                   {"Thumb::MTime", QString::number(mtimeOf(photo) + row.mtimeShift)},
                                   {"Thumb::Size", QString::number(sizeOf(photo) + row.sizeShift)}});
        }
        Collector c(root);
        auto* r = c.get(photo);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->fromCache);
        EXPECT_TRUE(mostly(r->image, kPhoto));
        EXPECT_EQ(c.queue.made(), 1);
        QImage written(QString::fromStdString(normal));
        EXPECT_TRUE(mostly(written, kPhoto));
        EXPECT_EQ(written.text("Thumb::MTime").toLongLong(), mtimeOf(photo));
    }
}

// The thumbnail Mura writes carries the standard's keys, is private to the
// user, fills its size class and leaves nothing else behind.
TEST_F(CacheTest, WritesThumbnailsToTheStandard) {
    Collector c(root);
    auto* r = c.get(photo, 100);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->failed);
    EXPECT_EQ(r->image.size(), QSize(100, 75));  // what was asked for
    QImageReader reader(QString::fromStdString(normal));
    QImage written = reader.read();
    ASSERT_FALSE(written.isNull()) << normal;
    EXPECT_EQ(written.size(), QSize(128, 96));  // what the standard stores
    EXPECT_EQ(written.text("Thumb::URI").toStdString(), uri);
    EXPECT_EQ(written.text("Thumb::MTime").toLongLong(), mtimeOf(photo));
    EXPECT_EQ(written.text("Thumb::Size").toLongLong(), sizeOf(photo));
    EXPECT_EQ(written.text("Thumb::Mimetype"), "image/jpeg");
    EXPECT_TRUE(written.text("Software").startsWith("Mura ")) << written.text("Software").toStdString();
    EXPECT_EQ(modeOf(normal), 0600);
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(modeOf(root + "/normal"), 0700);
    EXPECT_EQ(filesIn(root + "/normal"), std::vector<std::string>{cacheName(uri)});

    // Larger requests go to the larger folders.
    ASSERT_NE(c.get(photo, 300), nullptr);
    EXPECT_EQ(QImage(QString::fromStdString(root + "/x-large/" + cacheName(uri))).size(), QSize(400, 300));
}

// A file that cannot be thumbnailed is recorded under Mura's own failure
// folder and not tried again until it changes.
TEST_F(CacheTest, RecordsFailuresAndTrustsThemUntilTheFileChanges) {
    std::string broken = dir / "broken.jpg";
    fileops_test::writeFile(broken, std::string("\xff\xd8\xff\xe0 not really a JPEG", 22));
    long long mtime = mtimeOf(broken);
    std::string failure = root + "/fail/mura-" MURA_VERSION "/" + cacheName("file://" + broken);
    {
        Collector c(root);
        auto* r = c.get(broken);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->failed);
        EXPECT_FALSE(r->error.empty());
        QImage mark(QString::fromStdString(failure));
        ASSERT_FALSE(mark.isNull()) << failure;
        EXPECT_EQ(mark.text("Thumb::URI").toStdString(), "file://" + broken);
        EXPECT_EQ(mark.text("Thumb::MTime").toLongLong(), mtime);
        EXPECT_EQ(modeOf(failure), 0600);
        EXPECT_EQ(modeOf(root + "/fail"), 0700);
    }
    // Made readable behind the record's back (same modification time): the
    // record is trusted, so nothing is decoded.
    ASSERT_TRUE(testimages::writeSolid(QString::fromStdString(broken), 40, 30, kPhoto));
    fileops_test::setMtime(broken, mtime, 0);
    {
        Collector c(root);
        auto* r = c.get(broken);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->failed);
        EXPECT_EQ(c.queue.made(), 0);
    }
    // Once it really changes it is made.
    fileops_test::setMtime(broken, mtime + 10, 0);
    Collector c(root);
    auto* r = c.get(broken);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->failed);
    EXPECT_TRUE(mostly(r->image, kPhoto));
}

// Images inside the cache are never thumbnailed: the cache would feed on itself.
TEST_F(CacheTest, NeverThumbnailsTheCacheItself) {
    std::string inside = root + "/large/picture.png";
    std::filesystem::create_directories(root + "/large");
    ASSERT_TRUE(testimages::writeSolid(QString::fromStdString(inside), 300, 200, kPhoto));
    Collector c(root);
    auto* r = c.get(inside);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->failed);
    EXPECT_EQ(c.queue.made(), 0);
    EXPECT_FALSE(std::filesystem::exists(root + "/normal"));
    EXPECT_FALSE(std::filesystem::exists(root + "/fail"));
}

// A full disk and a read-only cache: the thumbnail is still shown, nothing
// half-written is left, and what was in the cache stays whole.
TEST_F(CacheTest, AFullOrReadOnlyCacheLeavesNoPartialFile) {
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        TmpfsMount disk(dir / (readOnly ? "ro" : "full"), "size=64k");
        REQUIRE_MOUNT(disk);
        std::string cacheRoot = disk / "thumbnails";
        std::string normalHere = cacheRoot + "/normal/" + cacheName(uri);
        // A stale thumbnail is there to be replaced; it must survive the failure whole.
        writeForeignThumbnail(normalHere, {128, 96}, kOtherProgram,
                              {{"Thumb::URI", QString::fromStdString(uri)}, {"Thumb::MTime", "1"}});
        std::string before = fileops_test::readFile(normalHere);
        if (readOnly) {
            ASSERT_TRUE(disk.makeReadOnly());
        } else {
            // Fill what is left of the disk.
            std::string filler(4096, 'x');
            FILE* f = std::fopen((disk / "filler").c_str(), "wb");
            while (f && std::fwrite(filler.data(), 1, filler.size(), f) == filler.size() && std::fflush(f) == 0) {
            }
            if (f) std::fclose(f);
        }
        Collector c(cacheRoot);
        auto* r = c.get(photo);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->failed);
        EXPECT_TRUE(mostly(r->image, kPhoto));
        EXPECT_EQ(fileops_test::readFile(normalHere), before);
        EXPECT_EQ(filesIn(cacheRoot + "/normal"), std::vector<std::string>{cacheName(uri)});
    }
}

// Many requests, most cancelled before they run: only those kept arrive.
TEST_F(CacheTest, CancelledRequestsDeliverNothing) {
    std::vector<std::string> paths;
    for (int i = 0; i < 24; ++i) {
        paths.push_back(dir / ("p" + std::to_string(i) + ".png"));
        ASSERT_TRUE(testimages::writeSolid(QString::fromStdString(paths.back()), 64, 48, kPhoto));
    }
    Collector c(root, 1);
    for (int i = 0; i < 24; ++i) c.queue.request(paths[i], 128, i);
    c.queue.cancelUnless([&](const std::string& p, int) { return p == paths[23] || p == paths[22]; });
    QDeadlineTimer deadline(testsupport::kPatienceMs);
    while (c.queue.outstanding() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(c.results.count(paths[23]));
    EXPECT_TRUE(c.results.count(paths[22]));
    // The first may have started before the cancel; the rest never ran.
    EXPECT_LE(c.results.size(), 3u);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
