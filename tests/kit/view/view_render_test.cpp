/*
 * Renders small HTML pages through KitPage and checks the resulting views: box geometry, sampled
 * pixel colors of backgrounds, borders, wrapped label text and images, and how layout follows a
 * host resize or a hidden view. Each test builds a page from an HTML string, finds views by id and
 * samples a screenshot at view-local points mapped into host coordinates. Images come from
 * in-memory PNG data URIs, so their exact colors are known.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontMetricsF>

#include "kit/label/uilabel.h"
#include "kit/style/istyle.h"
#include "kit/view/iimage.h"
#include "kit/view/ilabel.h"
#include "kit_page.h"

namespace {

// Fills a w by h image with one color, saves it as PNG into a memory buffer and returns it as a
// base64 data URI usable as an img src or a CSS url().
QString pngDataUri(const QColor& c, int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0), kWhite(255, 255, 255);

}  // namespace

TEST(ViewRender, BackgroundsBordersLabelsAndImages) {
    const QString html = QString(R"(
      <html><head><style>
        .box {width: 40; height: 30; background: #ff0000; margin: 5}
        .solid {width: 40; height: 30; border: 4 solid #0000ff; margin: 5}
        .dash {width: 60; height: 30; border: 4 solid #00ff00; border-top: 4 dashed #00ff00;
               border-radius: 8; margin: 5}
      </style></head>
      <body><div style="background: #ffffff">
        <div id="box" class="box"></div>
        <div id="solid" class="solid"></div>
        <div id="dash" class="dash"></div>
        <div id="text" style="width: 70; clear: both">several words that have to wrap onto more lines</div>
        <img id="img" src="%1" width="20" height="20">
      </div></body></html>)")
                             .arg(pngDataUri(QColor(0x33, 0x66, 0xcc), 4, 4));
    KitPage page(html, 300, 300);
    const QImage shot = page.shot();
    // Maps a point from v's own coordinates into the host widget's, where the screenshot is taken,
    // and reads that pixel.
    auto at = [&](IView* v, int x, int y) {
        return shot.pixelColor(v->mapTo(page.host.get(), QPoint(x, y)));
    };

    IView* box = page.byId("box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->geometry(), QRect(5, 5, 40, 30));
    EXPECT_TRUE(near(at(box, 20, 15), kRed));
    EXPECT_TRUE(near(shot.pixelColor(2, 2), kWhite));  // the root's own background in the margin

    IView* solid = page.byId("solid");
    // A 4-point border on a 40 x 30 box covers x 0 to 3 and 36 to 39 and y 0 to 3, so these three
    // samples are blue while the centre shows the white parent.
    EXPECT_TRUE(near(at(solid, 1, 15), kBlue));
    EXPECT_TRUE(near(at(solid, 38, 15), kBlue));
    EXPECT_TRUE(near(at(solid, 20, 1), kBlue));
    EXPECT_TRUE(near(at(solid, 20, 15), kWhite));

    // Dashed top: green and gaps alternate; the solid left side is continuous;
    // the rounded corner leaves the very corner pixel unpainted.
    IView* dash = page.byId("dash");
    int on = 0, off = 0;
    // Row y 2 lies inside the 4-point top border; x 10 to 49 stays clear of the rounded corners,
    // and a dashed edge must give more than five pixels of each kind.
    for (int x = 10; x < 50; ++x) (near(at(dash, x, 2), kGreen) ? on : off)++;
    EXPECT_GT(on, 5);
    EXPECT_GT(off, 5);
    for (int y = 10; y < 20; ++y) EXPECT_TRUE(near(at(dash, 2, y), kGreen)) << y;
    EXPECT_FALSE(near(at(dash, 0, 0), kGreen));

    // The text wraps inside its 70-point box onto several lines and is drawn.
    IView* text = page.byId("text");
    ASSERT_EQ(text->subs().size(), 1);
    auto* label = qobject_cast<ILabel*>(text->subs().front());
    ASSERT_NE(label, nullptr);
    // The sentence cannot fit 70 points on one line, so the label must be at least three line
    // spacings tall, with one point allowed for rounding.
    const double line = QFontMetricsF(label->label()->font()).lineSpacing();
    EXPECT_LE(label->style()->w(), 70);
    EXPECT_GE(label->style()->h(), 3 * line - 1);
    // Pixels with lightness below 100 on the white background count as painted glyphs.
    int dark = 0;
    for (int y = 0; y < label->height(); ++y)
        for (int x = 0; x < label->width(); ++x) dark += at(label, x, y).lightness() < 100;
    EXPECT_GT(dark, 20);

    // The data URI image is stretched over its 20 x 20 box.
    auto* img = qobject_cast<IImage*>(page.byId("img"));
    ASSERT_NE(img, nullptr);
    // The decoded image keeps its 4 x 4 source size while the view takes 20 x 20 from the
    // attributes.
    EXPECT_EQ(img->image().size(), QSize(4, 4));
    EXPECT_EQ(img->size(), QSize(20, 20));
    EXPECT_TRUE(near(at(img, 10, 10), QColor(0x33, 0x66, 0xcc), 8));
}

TEST(ViewRender, BackgroundImagesAndOpacity) {
    const QString tile = pngDataUri(QColor(0x20, 0xa0, 0x40), 4, 4);
    const QString html = QString(R"html(
      <body><div style="background: #ffffff">
        <div id="tiled" style="width: 30; height: 30; margin: 5; border: 2 solid #000000; background: url(%1) repeat"></div>
        <div id="once" style="width: 30; height: 30; margin: 5; background: url(%1)"></div>
        <div id="faded" style="width: 30; height: 30; margin: 5; background: #ff0000; opacity: 0.5"></div>
      </div></body>)html")
                             .arg(tile);
    KitPage page(html, 200, 100);
    const QColor green(0x20, 0xa0, 0x40);
    IView* tiled = page.byId("tiled");
    EXPECT_TRUE(near(page.pixel(tiled, 3, 3), green, 8));
    EXPECT_TRUE(near(page.pixel(tiled, 26, 26), green, 8));
    // The 2-point black border is painted over the tiled background.
    EXPECT_TRUE(near(page.pixel(tiled, 0, 15), QColor(0, 0, 0), 8));  // the border stays on top
    IView* once = page.byId("once");
    EXPECT_TRUE(near(page.pixel(once, 1, 1), green, 8));
    // Without repeat the 4 x 4 image is drawn once at the top left, so (20, 20) shows the white
    // parent.
    EXPECT_TRUE(near(page.pixel(once, 20, 20), kWhite, 8));
    // Red at opacity 0.5 over white blends each channel halfway: red stays 255, green and blue
    // rise from 0 to about 128.
    EXPECT_TRUE(near(page.pixel(page.byId("faded"), 15, 15), QColor(255, 128, 128), 12));
}

TEST(ViewRender, RootFollowsItsHost) {
    KitPage page("<body><div><div id=\"x\" style=\"width: 50%; height: 10\"></div></div></body>",
                 800, 30);
    EXPECT_EQ(page.root->size(), QSize(800, 30));
    // The 50% width tracks the host: 400 of 800, then 300 of 600 after the resize.
    EXPECT_EQ(page.byId("x")->width(), 400);
    page.host->resize(600, 40);
    KitPage::settle();
    EXPECT_EQ(page.root->size(), QSize(600, 40));
    EXPECT_EQ(page.byId("x")->width(), 300);
}

TEST(ViewRender, HideAndShowTakeTheViewOutOfTheFlow) {
    KitPage page(R"(<body><div><div id="a" style="width: 30; height: 10"></div>
                    <div id="b" style="width: 30; height: 10"></div></div></body>)",
                 100, 20);
    IView* a = page.byId("a");
    IView* b = page.byId("b");
    // Two 30-wide blocks sit side by side, so b starts at 30; once a is hidden b moves to 0, and
    // toggle brings a and the offset back.
    EXPECT_EQ(b->x(), 30);
    a->hide();
    KitPage::settle();
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(b->x(), 0);
    a->toggle();
    KitPage::settle();
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(b->x(), 30);
}
