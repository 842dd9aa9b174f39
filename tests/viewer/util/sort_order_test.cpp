// The orders of a list over photos whose names, dates taken, modification
// times, sizes and types all disagree, so that each order gives its own list.

#include "viewer/util/sort_order.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>

#include "tests/viewer/metadata/photo_fixture.h"
#include "tests/viewer/util/temp_dir.h"

namespace {

struct Photo {
    const char* name;
    const char* format;
    const char* taken;  // EXIF date; "" for none
    const char* modified;
    std::int64_t size;  // padded to this many bytes
};

// Seconds since the epoch of a UTC date "YYYY-MM-DD".
time_t day(const char* date) {
    struct tm t {};
    strptime(date, "%Y-%m-%d", &t);
    return timegm(&t);
}

class SortOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Photo photos[] = {
            {"a2.jpg", "JPEG", "", "2021-01-01", 9000},
            {"a10.jpg", "JPEG", "2020:06:01 12:00:00", "2019-01-01", 7000},
            {"B1.png", "PNG", "2022:01:01 08:00:00", "2020-01-01", 20000},
            {"c.bmp", "BMP", "", "2018-01-01", 8000},
        };
        for (const Photo& p : photos) {
            const std::string path = dir / p.name;
            photo_fixture::Tags tags;
            tags.dateTaken = p.taken;
            if (std::string(p.format) == "BMP") {
                QImage image(24, 16, QImage::Format_RGB32);
                image.fill(Qt::gray);
                ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
            } else {
                photo_fixture::writePhoto(path, tags, 24, 16, p.format);
            }
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            ASSERT_LT(st.st_size, p.size) << p.name;
            std::ofstream(path, std::ios::binary | std::ios::app)
                << std::string(size_t(p.size - st.st_size), '\0');
            const struct timeval times[2] = {{day(p.modified), 0}, {day(p.modified), 0}};
            ASSERT_EQ(::utimes(path.c_str(), times), 0);
        }
    }

    std::vector<std::string> paths(std::initializer_list<const char*> names) const {
        std::vector<std::string> out;
        for (const char* n : names) out.push_back(dir / n);
        return out;
    }

    TempDir dir;
};

TEST_F(SortOrderTest, EachKeyGivesItsOwnOrderAndReverseTurnsItRound) {
    const struct {
        SortKey key;
        std::vector<const char*> expected;
    } cases[] = {
        {SortKey::Name, {"a2.jpg", "a10.jpg", "B1.png", "c.bmp"}},
        // a2 has no date taken and c none either: their modification times stand in.
        {SortKey::Taken, {"c.bmp", "a10.jpg", "a2.jpg", "B1.png"}},
        {SortKey::Modified, {"c.bmp", "a10.jpg", "B1.png", "a2.jpg"}},
        {SortKey::Size, {"a10.jpg", "c.bmp", "a2.jpg", "B1.png"}},
        // The two JPEGs tie and keep file-manager order.
        {SortKey::Type, {"c.bmp", "a2.jpg", "a10.jpg", "B1.png"}},
    };
    // The input in an order none of the keys gives.
    const std::vector<std::string> input = paths({"B1.png", "c.bmp", "a10.jpg", "a2.jpg"});
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (const char* n : c.expected) expected.push_back(dir / n);
        EXPECT_EQ(sortedFiles(input, {c.key, false}), expected) << sortKeyName(c.key);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(sortedFiles(input, {c.key, true}), expected) << sortKeyName(c.key) << " reversed";
    }
}

TEST_F(SortOrderTest, AFileThatIsGoneSortsFirstAndACancelledSortGivesNothing) {
    std::vector<std::string> input = paths({"a2.jpg", "gone.jpg", "c.bmp"});
    EXPECT_EQ(sortedFiles(input, {SortKey::Size, false}), paths({"gone.jpg", "c.bmp", "a2.jpg"}));
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(sortedFiles(input, {SortKey::Taken, false}, &cancelled), std::nullopt);
}

TEST(SortKeyTest, NamesRoundTripAndOthersAreRefused) {
    for (SortKey k : {SortKey::Name, SortKey::Taken, SortKey::Modified, SortKey::Size, SortKey::Type})
        EXPECT_EQ(sortKeyNamed(sortKeyName(k)), k);
    for (const char* bad : {"", "Name", "date", "name "}) EXPECT_EQ(sortKeyNamed(bad), std::nullopt) << bad;
}

}  // namespace
