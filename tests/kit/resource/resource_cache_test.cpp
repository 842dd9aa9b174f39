/*
 * Tests for the resource manager's key-value cache. Images are kept in memory and also written as
 * a pair of files under the cache folder: a ".meta" text file and a ".data" file. Other values
 * stay in memory only. Each file name is the cache prefix plus the MD5 of the key. The fixture
 * points the cache folder at a temporary directory, and a second manager built inside a test reads
 * the same files, which is how persistence to disk is checked.
 */
#include <QDateTime>
#include <QFile>

#include "resource_test_env.h"

namespace {

using ResourceCache = ResourceTest;

const QString kFormat = "yyyy-MM-dd HH:mm:ss";

TEST_F(ResourceCache, Md5AndFileNames) {
    // Digests come back as 32 lowercase hex characters.
    EXPECT_EQ(IResourceMananger::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(IResourceMananger::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(IResourceMananger::md5(QString::fromUtf8("\xc3\xa9")),
              "66ddcd97cfdeabb2f6fb8a999b4bc76f");
    // The prefix is the cache folder followed by "veldt.", and the MD5 of a key is appended to it.
    EXPECT_EQ(manager->cacheFilePrefix(), cacheDir.path() + "/veldt.");
}

TEST_F(ResourceCache, ImagesGoToDiskAndComeBack) {
    QImage img = QImage::fromData(png({3, 2}, QColor(10, 20, 30)));
    const QDateTime before = QDateTime::currentDateTime();
    manager->cache_set("k", img);
    EXPECT_EQ(manager->cache_get("k").value<QImage>(), img);

    const QString file = cacheDir.path() + "/veldt." + IResourceMananger::md5("k");
    QFile meta(file + ".meta");
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(meta.readAll()).split('\n');
    ASSERT_EQ(lines.size(), 4);  // three lines, each ending in "\n"
    EXPECT_EQ(lines[0], "image");
    // Lines two and three hold the write time and the expiry, both in kFormat.
    const QDateTime written = QDateTime::fromString(lines[1], kFormat);
    const QDateTime expiry = QDateTime::fromString(lines[2], kFormat);
    ASSERT_TRUE(written.isValid() && expiry.isValid());
    EXPECT_LE(std::abs(before.secsTo(written)), 1);
    // Without a cacheTime call, the span between write and expiry must be exactly 2592000 seconds.
    EXPECT_EQ(written.secsTo(expiry), 2592000);
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(QFile::exists(file + ".data"));

    // A new manager has an empty memory cache and reads the files.
    IResourceMananger other;
    const QImage back = other.cache_get("k").value<QImage>();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(QColor(back.pixel(1, 1)), QColor(10, 20, 30));
}

TEST_F(ResourceCache, OtherValuesStayInMemory) {
    manager->cache_set("s", QString("text"));
    EXPECT_EQ(manager->cache_get("s").toString(), "text");
    EXPECT_FALSE(QFile::exists(manager->cacheFilePrefix() + IResourceMananger::md5("s") + ".meta"));
    IResourceMananger other;
    // A string set on one manager must not be visible to another, because it never reached disk.
    EXPECT_FALSE(other.cache_get("s").isValid());
    EXPECT_FALSE(manager->cache_get("never set").isValid());
}

TEST_F(ResourceCache, ExpiryIsInclusiveToTheSecond) {
    // An entry expiring this very second is still valid. Retry across a
    // second boundary so the set and the get fall in the same second.
    manager->cacheTime(0);
    QVariant got;
    qint64 t0, t1;
    do {
        t0 = QDateTime::currentSecsSinceEpoch();
        manager->cache_set("now", QString("v"));
        got = manager->cache_get("now");
        t1 = QDateTime::currentSecsSinceEpoch();
    } while (t0 != t1);
    EXPECT_EQ(got.toString(), "v");

    manager->cacheTime(-1);  // expired one second ago
    manager->cache_set("past", QString("v"));
    EXPECT_FALSE(manager->cache_get("past").isValid());
    EXPECT_FALSE(manager->cache().contains("past"));  // removed on the way
}

// Each case writes the meta and data files by hand. Only the well-formed, unexpired image entry
// may read back.
TEST_F(ResourceCache, BrokenFilesGiveNone) {
    const QByteArray image = png({2, 2}, Qt::red);
    const QString now = QDateTime::currentDateTime().toString(kFormat);
    const QString later = QDateTime::currentDateTime().addSecs(3600).toString(kFormat);
    const QString earlier = QDateTime::currentDateTime().addSecs(-3600).toString(kFormat);
    struct Case {
        const char* key;
        QString meta;
        QByteArray data;
        bool valid;
    };
    const Case cases[] = {
        {"good", "image\n" + now + "\n" + later + "\n", image, true},
        {"two-lines", "image\n" + now, image, false},
        {"expired", "image\n" + now + "\n" + earlier + "\n", image, false},
        {"bad-date", "image\n" + now + "\nsoon\n", image, false},
        {"not-image", "text\n" + now + "\n" + later + "\n", image, false},
        {"bad-data", "image\n" + now + "\n" + later + "\n", "garbage", false},
        {"no-data", "image\n" + now + "\n" + later + "\n", QByteArray(), false},
    };
    for (const Case& c : cases) {
        const QString file = manager->cacheFilePrefix() + IResourceMananger::md5(c.key);
        QFile meta(file + ".meta");
        ASSERT_TRUE(meta.open(QIODevice::WriteOnly));
        meta.write(c.meta.toUtf8());
        meta.close();
        // A null data array means no .data file is written at all, as in the "no-data" case.
        if (!c.data.isNull()) {
            QFile data(file + ".data");
            ASSERT_TRUE(data.open(QIODevice::WriteOnly));
            data.write(c.data);
        }
        EXPECT_EQ(manager->cache_get(c.key).isValid(), c.valid) << c.key;
    }
}

}  // namespace
