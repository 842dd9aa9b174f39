/*
 * Tests that SVG documents load from data, plain files and gzip-compressed files. It checks that
 * documents report a natural size taken from width, height and viewBox, and that oversized inputs
 * and render targets are refused. It also checks that the preflight check refuses documents built
 * to blow up in size or cost, while ordinary ones pass both the check and loading. Small builders
 * make each document: svgWith wraps root attributes and a body, gzip packs bytes, and entityDoc,
 * filterDoc, useBomb and referenceChain produce the entity, filter and reference shapes the
 * preflight test feeds in.
 */
#include "svg/svgdocument.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "svg/svgpreflight.h"
#include "tests/svg/svgtestsupport.h"

namespace {

// The root declares the xlink namespace so that the xlink:href attributes of use elements parse.
QByteArray svgWith(const QByteArray& rootAttributes, const QByteArray& body = "") {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
           rootAttributes + ">" + body + "</svg>";
}

QByteArray gzip(const QByteArray& data) {
    z_stream zs{};
    // A windowBits of 16 + MAX_WBITS writes a gzip wrapper rather than a zlib one, which is the
    // format of .svgz files.
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized by deflateBound, so a single deflate call with Z_FINISH has room for the
    // whole stream; it is then cut to total_out.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

TEST(SVGDocumentTest, NaturalSizeFollowsWidthHeightAndViewBox) {
    const std::pair<QByteArray, QSize> cases[] = {
        {"width='40' height='20'", {40, 20}},
        {"width='40px' height='20.4'", {40, 20}},
        {"width='1in' height='72pt'", {96, 96}},
        {"width='25.4mm' height='2.54cm'", {96, 96}},
        {"viewBox='0 0 300 200'", {300, 200}},
        {"width='100%' height='100%' viewBox='10 10 30 60'", {30, 60}},
        {"width='60' viewBox='0 0 30 10'", {60, 20}},
        {"height='60' viewBox='0 0 30 10'", {180, 60}},
        {"", {300, 150}},
        {"width='50'", {50, 150}},
        {"width='0.2' height='0.2'", {1, 1}},
        // Over the caps: scaled down, aspect ratio kept.
        {"width='1000000' height='1000'", {16384, 16}},
        {"width='1e9' height='1e9'", {5792, 5792}},
    };
    // The cases show the sizing rules. 1in, 72pt, 25.4mm and 2.54cm all become 96, and fractions
    // such as 20.4 round to 20. A percentage size gives way to the viewBox. A single given side
    // takes the other from the viewBox ratio, so 60 wide with 30:10 gives 20. With nothing given
    // the size is 300 x 150, and tiny sizes become 1 x 1. 1000000 x 1000 is cut to 16384 wide and
    // 1000 x 16384/1000000 = 16 high. The 1e9 square stops at 5792, below 16384, so the limit is
    // not only per side.
    for (const auto& [attributes, expected] : cases) {
        SCOPED_TRACE(attributes.constData());
        auto doc = SVGDocument::createFromData(svgWith(attributes));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->naturalSize(), expected);
    }
}

TEST(SVGDocumentTest, ReadsCompressedFilesAndRefusesOversizedOnes) {
    ensureApp();
    QTemporaryDir dir;
    QString plain = writeFile(dir, QStringLiteral("a.svg"), quadrantsSvg(true));
    QString packed = writeFile(dir, QStringLiteral("a.svgz"), gzip(quadrantsSvg(true)));
    for (const QString& path : {plain, packed}) {
        auto doc = SVGDocument::createFromFile(path);
        ASSERT_NE(doc, nullptr) << path.toStdString();
        QImage image = doc->render(doc->naturalSize());
        ASSERT_EQ(image.size(), QSize(100, 100));
        // Both the plain and the gzip file render at 100 x 100 with red at (10, 10).
        EXPECT_TRUE(near(pixelAt(image, 10, 10), kRed));
    }

    // 40 MB of whitespace inside a valid document, plain and as a gzip bomb.
    QByteArray big = "<svg xmlns='http://www.w3.org/2000/svg' width='5' height='5'>" +
                     QByteArray(40 * 1024 * 1024, ' ') + "</svg>";
    EXPECT_EQ(SVGDocument::createFromFile(writeFile(dir, QStringLiteral("big.svg"), big)), nullptr);
    QByteArray bomb = gzip(big);
    // The bomb is under 1 MB on disk, so its refusal has to come from the decompressed size, not
    // the file size.
    ASSERT_LT(bomb.size(), 1024 * 1024);
    EXPECT_EQ(SVGDocument::createFromFile(writeFile(dir, QStringLiteral("bomb.svgz"), bomb)),
              nullptr);
    // A gzip stream cut to its first 40 bytes is refused as well.
    EXPECT_EQ(SVGDocument::createFromFile(
                  writeFile(dir, QStringLiteral("cut.svgz"), gzip(quadrantsSvg(true)).left(40))),
              nullptr);
}

TEST(SVGDocumentTest, RenderRefusesEmptyAndOversizedTargets) {
    auto doc = SVGDocument::createFromData(quadrantsSvg(true));
    ASSERT_NE(doc, nullptr);
    // Zero width is refused, and so is 20000 wide, over the 16384 side. 8192 x 8192 is refused
    // although each side is allowed, while 16384 x 16 renders at full size.
    EXPECT_TRUE(doc->render(QSize(0, 10)).isNull());
    EXPECT_TRUE(doc->render(QSize(20000, 10)).isNull());
    EXPECT_TRUE(doc->render(QSize(8192, 8192)).isNull());
    EXPECT_EQ(doc->render(QSize(16384, 16)).size(), QSize(16384, 16));
}

QByteArray entityDoc(const QByteArray& declarations, const QByteArray& body) {
    // The internal DTD subset before the root carries the entity declarations.
    return "<?xml version='1.0'?><!DOCTYPE svg [" + declarations + "]>" +
           svgWith("width='10' height='10'", body);
}

QByteArray filterDoc(const QByteArray& primitives) {
    // The filter is applied to a rect, so its primitives belong to a filter that is in use.
    return svgWith(
        "width='10' height='10'",
        "<filter id='f'>" + primitives + "</filter><rect width='5' height='5' filter='url(#f)'/>");
}

// Eleven levels of groups, each using the one below ten times: 10^11 elements.
QByteArray useBomb() {
    // u0 is one rect, and each group u1 to u11 uses the one below ten times. The single use of u11
    // therefore stands for 10^11 rects.
    QByteArray defs = "<defs><rect id='u0' width='1' height='1'/>";
    for (int i = 1; i <= 11; ++i) {
        defs += "<g id='u" + QByteArray::number(i) + "'>";
        for (int k = 0; k < 10; ++k)
            defs += "<use xlink:href='#u" + QByteArray::number(i - 1) + "'/>";
        defs += "</g>";
    }
    return svgWith("width='10' height='10'", defs + "</defs><use xlink:href='#u11'/>");
}

// A chain of patterns, each filling with the one before: deep, not wide.
QByteArray referenceChain(int length) {
    // p0 holds a plain rect, each later pattern fills with the one before, and the drawn rect uses
    // the last. A chain of 100 is refused; a chain of 10 is accepted.
    QByteArray defs =
        "<defs><pattern id='p0' width='1' height='1'><rect width='1' height='1'/></pattern>";
    for (int i = 1; i < length; ++i)
        defs += "<pattern id='p" + QByteArray::number(i) +
                "' width='1' height='1'><rect width='1' height='1' "
                "fill='url(#p" +
                QByteArray::number(i - 1) + ")'/></pattern>";
    return svgWith("width='10' height='10'", defs +
                                                 "</defs><rect width='5' height='5' fill='url(#p" +
                                                 QByteArray::number(length - 1) + ")'/>");
}

TEST(SVGDocumentTest, PreflightRefusesBombsAndKeepsOrdinaryDocuments) {
    // A 100000-byte entity used 20000 times expands to 2 x 10^9 bytes.
    QByteArray quadratic = entityDoc("<!ENTITY a '" + QByteArray(100000, 'x') + "'>",
                                     "<text>" + QByteArray("&a;").repeated(20000) + "</text>");
    QByteArray markupEntity = entityDoc("<!ENTITY r \"<rect width='1' height='1'/>\">",
                                        QByteArray("&r;").repeated(150000));
    // 100 attributes of 100000 bytes each make 10 MB hidden in attributes.
    QByteArray attributeEntity = entityDoc("<!ENTITY a '" + QByteArray(100000, 'x') + "'>",
                                           QByteArray("<g class='&a;'/>").repeated(100));
    // 150000 elements with no entities at all.
    QByteArray wide = svgWith("width='10' height='10'", QByteArray("<g/>").repeated(150000));
    QByteArray cycle =
        svgWith("width='10' height='10'",
                "<g id='a'><use xlink:href='#b'/></g><g id='b'><use xlink:href='#a'/></g>");
    const std::pair<const char*, QByteArray> refused[] = {
        {"quadratic entity blowup", quadratic},
        {"entity expanding to markup", markupEntity},
        {"entities in attributes", attributeEntity},
        {"too many elements", wide},
        {"use bomb", useBomb()},
        {"long reference chain", referenceChain(100)},
        {"convolution kernel 30 x 30", filterDoc("<feConvolveMatrix order='30' kernelMatrix='" +
                                                 QByteArray("1 ").repeated(900) + "'/>")},
        {"convolution kernel 3 x 40",
         filterDoc("<feConvolveMatrix order='3 40' kernelMatrix='1'/>")},
        {"turbulence octaves", filterDoc("<feTurbulence baseFrequency='0.01' numOctaves='1000'/>")},
        {"morphology radius", filterDoc("<feMorphology radius='5 1e9'/>")},
        {"external entity",
         entityDoc("<!ENTITY e SYSTEM 'file:///etc/hostname'>", "<text>&e;</text>")},
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        QString reason;
        // Each refused document must fail the check with a reason, and loading must refuse the
        // same bytes.
        EXPECT_FALSE(SVGPreflight::check(bytes, &reason));
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_EQ(SVGDocument::createFromData(bytes), nullptr);
    }

    // Drawing tools declare namespaces as entities and reuse symbols; such
    // documents, and a harmless reference cycle, still load.
    QByteArray illustrator =
        entityDoc("<!ENTITY ns_svg 'http://www.w3.org/2000/svg'><!ENTITY st0 'fill:#ff0000;'>",
                  "<rect style='&st0;' width='10' height='10'/>");
    QByteArray symbols = svgWith("width='10' height='10'",
                                 "<defs><g id='s'><rect width='1' height='1'/></g></defs>" +
                                     QByteArray("<use xlink:href='#s'/>").repeated(1000));
    const std::pair<const char*, QByteArray> accepted[] = {
        {"entities for namespaces and styles", illustrator},
        {"a thousand uses", symbols},
        {"short reference chain", referenceChain(10)},
        {"reference cycle", cycle},
        {"ordinary filters",
         filterDoc("<feConvolveMatrix order='3' kernelMatrix='0 1 0 1 1 1 0 1 0'/>"
                   "<feTurbulence baseFrequency='0.05' numOctaves='4'/>"
                   "<feMorphology radius='2 3'/>")},
    };
    for (const auto& [name, bytes] : accepted) {
        SCOPED_TRACE(name);
        QString reason;
        // The reason is printed if an accepted document is refused.
        EXPECT_TRUE(SVGPreflight::check(bytes, &reason)) << reason.toStdString();
        EXPECT_NE(SVGDocument::createFromData(bytes), nullptr);
    }
    auto doc = SVGDocument::createFromData(illustrator);
    ASSERT_NE(doc, nullptr);
    // st0 expands to a red fill in the style attribute, so red at the centre shows that the entity
    // was expanded when rendering.
    EXPECT_TRUE(near(pixelAt(doc->render(QSize(10, 10)), 5, 5), kRed));
}

}  // namespace
