/*
 * Tests for IPlexUtil's helpers: hex colour parsing, white-space trimming and splitting, URL kind
 * checks, path parsing and joining, and decoding images from data URIs. The path tests point the
 * resource folder at a temporary directory and clear it afterwards, because root-relative local
 * sources are looked up there.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "kit/base/iplex_util.h"

namespace {

// Expected channels are fractions from 0 to 1, on the same scale as QColor's F accessors.
struct Rgba {
    double r, g, b, a;
};

TEST(PlexColor, HexTable) {
    // This is the alpha that the four-digit case must produce: its leading 8 is doubled to 0x88.
    const double x88 = 0x88 / 255.0;
    // Three or six digits give an opaque colour, and four or eight put alpha first. Any other
    // count, such as five, gives transparent black, as do "none" and the empty string.
    const std::pair<const char*, Rgba> cases[] = {
        {"#f00", {1, 0, 0, 1}},
        {"0f0", {0, 1, 0, 1}},
        {"#8f00", {1, 0, 0, x88}},  // alpha first
        {"#ff8000", {1, 0x80 / 255.0, 0, 1}},
        {"#80ff0000", {1, 0, 0, 0x80 / 255.0}},
        {"#abcde", {0, 0, 0, 0}},  // five digits
        {"none", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"#g0f", {0, 0, 1, 1}},             // a non-hex digit reads 0
        {"#1g0000", {1 / 255.0, 0, 0, 1}},  // digits scan as far as they go
    };
    for (const auto& [text, want] : cases) {
        const QColor c = IPlexUtil::colorFromHex(text);
        EXPECT_NEAR(c.redF(), want.r, 1e-4) << text;
        EXPECT_NEAR(c.greenF(), want.g, 1e-4) << text;
        EXPECT_NEAR(c.blueF(), want.b, 1e-4) << text;
        EXPECT_NEAR(c.alphaF(), want.a, 1e-4) << text;
    }
    // colorVal reads one or two digits. A single digit is doubled, so "f" reads as 0xff, and
    // non-hex text gives 0.
    EXPECT_DOUBLE_EQ(colorVal("f"), 1.0);
    EXPECT_DOUBLE_EQ(colorVal("80"), 128 / 255.0);
    EXPECT_DOUBLE_EQ(colorVal("zz"), 0.0);
}

TEST(PlexString, TrimAndSplit) {
    EXPECT_EQ(IPlexUtil::trim(" \t\n a b \r\n"), "a b");
    EXPECT_EQ(IPlexUtil::trim("   "), "");
    EXPECT_EQ(IPlexUtil::split("  a\tb  c "), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(IPlexUtil::split("a\nb c"), (QStringList{"a\nb", "c"}));  // line breaks do not split
    EXPECT_TRUE(IPlexUtil::split(" \t ").isEmpty());
}

TEST(PlexString, Kinds) {
    EXPECT_TRUE(IPlexUtil::isHttpUrl("http://x"));
    EXPECT_TRUE(IPlexUtil::isHttpUrl("https://x/y"));
    EXPECT_FALSE(IPlexUtil::isHttpUrl("ftp://x"));
    EXPECT_FALSE(IPlexUtil::isHttpUrl(QString()));
    EXPECT_TRUE(IPlexUtil::isDataURI("data:,x"));
    EXPECT_FALSE(IPlexUtil::isDataURI("/data:x"));
    EXPECT_TRUE(IPlexUtil::isHTML("<html><body></body></HTML>"));
    // An html element without a body is rejected.
    EXPECT_FALSE(IPlexUtil::isHTML("<html></html>"));
}

TEST(PlexPath, ParseAndBuild) {
    QTemporaryDir res;
    ASSERT_TRUE(res.isValid());
    QDir(res.path()).mkpath("images");
    QFile f(res.filePath("images/icon.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    IPlexUtil::resourcePath(res.path());

    using P = std::pair<QString, QString>;
    // parsePath returns a root and a base. For a local file both are its folder, and a bare name
    // takes the resource folder.
    EXPECT_EQ(IPlexUtil::parsePath("/x/y/page.xml"), (P{"/x/y", "/x/y"}));
    EXPECT_EQ(IPlexUtil::parsePath("page.xml"), (P{res.path(), res.path()}));
    EXPECT_EQ(IPlexUtil::parsePath("http://h.org"), (P{"http://h.org/", "http://h.org/"}));
    // For HTTP, the root is the scheme and host with a slash, and the base is the folder of the
    // file.
    EXPECT_EQ(IPlexUtil::parsePath("http://h.org/a/b/c.css"),
              (P{"http://h.org/", "http://h.org/a/b/"}));
    EXPECT_EQ(IPlexUtil::getRootPath("https://h.org/a"), "https://h.org/");
    EXPECT_EQ(IPlexUtil::getBasePath("https://h.org/a"), "https://h.org/");

    struct Case {
        QString base, src, want;
    };
    // The cases set the rules for joining a base and a source. An empty base leaves the source
    // alone, and absolute URLs pass through unchanged. A leading slash on an HTTP base goes to the
    // host root. Locally, a leading slash looks in the resource folder and gives an empty string
    // if no such file exists.
    const Case cases[] = {
        {QString(), "pic.png", "pic.png"},
        {"/doc", "http://o/p.png", "http://o/p.png"},
        {"http://h.org/a/b", "pic.png", "http://h.org/a/b/pic.png"},
        {"http://h.org/a/b/", "pic.png", "http://h.org/a/b/pic.png"},
        {"http://h.org/a/b", "/pic.png", "http://h.org/pic.png"},
        {"/doc/dir", "img/p.png", "/doc/dir/img/p.png"},
        {"/doc/dir", "", "/doc/dir"},
        {"/doc/dir", "/images/icon.png", res.filePath("images/icon.png")},
        {"/doc/dir", "/images/missing.png", QString()},
        // References stay inside the document's folder and the resources.
        {"/doc/dir", "img/../p.png", "/doc/dir/p.png"},
        {"/doc/dir", "../../../../etc/passwd", QString()},
        {"/doc/dir", "img/../../dir2/p.png", QString()},
        {"/doc/dir", "..", QString()},
        {"/doc/dir", "/../../../etc/passwd", QString()},
        {"/doc/dir", "/images/../../x.png", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IPlexUtil::buildPath(c.base, c.src), c.want)
            << c.base.toStdString() << " + " << c.src.toStdString();
    IPlexUtil::resourcePath(QString());
}

QString pngDataUri(QSize size) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return "data:image/png;base64," + QString::fromLatin1(png.toBase64());
}

TEST(PlexDataUri, DecodesAndRejects) {
    const QString good = pngDataUri({3, 2});
    const QImage img = IPlexUtil::loadImageFromDataURI(good);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(3, 2));
    EXPECT_EQ(QColor(img.pixel(1, 1)), QColor(Qt::red));

    // Wrapped base64 (white space) is still standard.
    QString wrapped = good;
    // A newline and a space inserted inside the base64 must not break decoding.
    wrapped.insert(40, "\n ");
    EXPECT_EQ(IPlexUtil::loadImageFromDataURI(wrapped).size(), QSize(3, 2));

    QString broken = good;
    // Non-base64 characters inside the payload must make decoding fail outright.
    broken.insert(30, "!*~");
    // These must also be rejected: an empty payload, a missing comma, non-image data and padding
    // alone.
    for (const QString& bad :
         {broken, QString("data:image/png;base64,"), QString("data:image/png;base64"),
          QString("data:,not an image"), QString("data:image/png;base64,====")})
        EXPECT_TRUE(IPlexUtil::loadImageFromDataURI(bad).isNull()) << bad.left(40).toStdString();
}

}  // namespace
