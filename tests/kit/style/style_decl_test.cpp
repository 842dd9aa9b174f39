/*
 * Runs IStyle on its own, with no view tree, by feeding declaration strings to set() and reading
 * back the parsed fields, layout marks, the recorded declaration block and the derived geometry.
 * Most rows use a fresh style, so nothing carries over between cases, while the marks and geometry
 * tests call set() several times on one style to see what each call keeps or resets. A single
 * QApplication is registered before the tests run because fonts and decoded images need one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <functional>

#include "kit/style/istyle.h"
#include "tests/kit/support/qt_environment.h"

namespace {

using kittest::QtEnvironment;
// Registered at namespace scope, so the environment is added during static initialisation and its
// SetUp runs before the first test.
const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

TEST(StyleDecl, InitialValues) {
    IStyle s;
    EXPECT_EQ(s.ratioWidth(), 1);
    EXPECT_EQ(s.ratioHeight(), 0);
    EXPECT_EQ(s.floatType(), 1);
    EXPECT_TRUE(s.resizeBoth());
    EXPECT_EQ(s.textAlign(), -1);
    EXPECT_EQ(s.fontSize(), IStyle::normalFontSize());
    EXPECT_EQ(s.backgroundColor().alpha(), 0);
    EXPECT_FALSE(s.font().has_value());
    EXPECT_TRUE(s.tagName().isNull());
    // The large size sits one point further above normal than small sits below it.
    EXPECT_EQ(IStyle::largeFontSize(), 2 * IStyle::normalFontSize() - IStyle::smallFontSize() + 1);
}

// Each row applies declarations to a fresh style and checks the result.
TEST(StyleDecl, DeclarationTable) {
    // A row pairs the declaration text with checks run against the style it produced.
    struct Case {
        const char* css;
        std::function<void(const IStyle&)> check;
    };
    const Case cases[] = {
        {"width: 50%",
         [](const IStyle& s) {
             EXPECT_DOUBLE_EQ(s.ratioWidth(), 0.5);
             EXPECT_EQ(s.w(), 0);
             EXPECT_FALSE(s.resizeWidth());
         }},
        {"width: 12px",
         [](const IStyle& s) {
             EXPECT_EQ(s.w(), 12);
             EXPECT_EQ(s.ratioWidth(), 0);
             EXPECT_FALSE(s.resizeWidth());
         }},
        {"width: 50%; width: auto",
         [](const IStyle& s) {
             EXPECT_TRUE(s.resizeWidth());
             EXPECT_EQ(s.ratioWidth(), 0);
         }},
        {"height: 25%",
         [](const IStyle& s) {
             EXPECT_DOUBLE_EQ(s.ratioHeight(), 0.25);
             EXPECT_FALSE(s.resizeHeight());
             EXPECT_TRUE(s.resizeWidth());
         }},
        {"width: 10; height: 20", [](const IStyle& s) { EXPECT_TRUE(s.resizeNone()); }},
        {"aspect-ratio: 16/9",
         [](const IStyle& s) { EXPECT_EQ(s.aspectRatio(), double(16.0f / 9.0f)); }},
        {"aspect-ratio: 50%", [](const IStyle& s) { EXPECT_DOUBLE_EQ(s.aspectRatio(), 0.5); }},
        {"aspect-ratio: 1.5", [](const IStyle& s) { EXPECT_DOUBLE_EQ(s.aspectRatio(), 1.5); }},
        {"aspect-ratio: 4/0", [](const IStyle& s) { EXPECT_EQ(s.aspectRatio(), 0); }},
        {"aspect-ratio: 1e38/1e-38", [](const IStyle& s) { EXPECT_EQ(s.aspectRatio(), 0); }},
        {"margin: 7",
         [](const IStyle& s) {
             EXPECT_EQ(s.margin(), (IEdges{7, 7, 7, 7}));
         }},
        {"margin: 1 2",
         [](const IStyle& s) {
             EXPECT_EQ(s.margin(), (IEdges{1, 2, 1, 2}));
         }},
        {"margin: 1 2 3",
         [](const IStyle& s) {
             EXPECT_EQ(s.margin(), (IEdges{1, 2, 3, 2}));
         }},
        // four values run top, right, bottom, left; edges are stored top, left, bottom, right
        {"padding: 1 2 3 4",
         [](const IStyle& s) {
             EXPECT_EQ(s.padding(), (IEdges{1, 4, 3, 2}));
         }},
        {"margin: 1 2 3; margin: 1 2 3 4 5",
         [](const IStyle& s) { EXPECT_EQ(s.margin(), IEdges{}); }},
        {"padding-left: 5px; margin-bottom: -2",
         [](const IStyle& s) {
             EXPECT_EQ(s.padding().left, 5);
             EXPECT_EQ(s.margin().bottom, -2);
         }},
        {"border: 1 dashed #f00",
         [](const IStyle& s) {
             for (const IStyleBorder* b :
                  {&s.borderTop(), &s.borderLeft(), &s.borderBottom(), &s.borderRight()}) {
                 EXPECT_EQ(b->width(), 1);
                 EXPECT_EQ(b->type(), IStyleBorder::Dashed);
                 EXPECT_EQ(b->color(), QColor(255, 0, 0));
             }
             EXPECT_EQ(s.borderDrawType(), 2);
         }},
        {"border: 1 dashed #f00; border-left: 3",
         [](const IStyle& s) {
             EXPECT_EQ(s.borderLeft().width(), 3);
             EXPECT_EQ(s.borderLeft().type(), IStyleBorder::Solid);
             EXPECT_EQ(s.borderLeft().color().alpha(), 0);
             EXPECT_EQ(s.borderTop().type(), IStyleBorder::Dashed);
             EXPECT_EQ(s.borderDrawType(), 1);
         }},
        {"border-top: 2 solid #fff; border-bottom: 2 x #fff; border-left: 2 y #fff; border-right: "
         "2 dashed #fff",
         [](const IStyle& s) { EXPECT_EQ(s.borderDrawType(), 2); }},  // line types are not compared
        {"border: 4 solid #000; border: none",
         [](const IStyle& s) {
             EXPECT_EQ(s.borderTop().width(), 0);
             EXPECT_EQ(s.borderDrawType(), 2);
         }},
        {"color: none", [](const IStyle& s) { EXPECT_FALSE(s.color().has_value()); }},
        {"color: #8f00",
         [](const IStyle& s) {
             ASSERT_TRUE(s.color().has_value());
             EXPECT_NEAR(s.color()->alphaF(), 0x88 / 255.0, 1e-4);
             EXPECT_EQ(s.color()->red(), 255);
         }},
        {"color: #abcde", [](const IStyle& s) { EXPECT_EQ(s.color()->alpha(), 0); }},
        {"font-weight: 700",
         [](const IStyle& s) {
             // Only the keyword "bold" is expected to change the weight; the numeric form still
             // builds a font but leaves it normal.
             EXPECT_EQ(s.fontWeight(), "normal");
             ASSERT_TRUE(s.font().has_value());
             EXPECT_FALSE(s.font()->bold());
         }},
        {"font-weight: bold; font-size: 200%",
         [](const IStyle& s) {
             EXPECT_EQ(s.fontSize(), 2 * IStyle::normalFontSize());
             ASSERT_TRUE(s.font().has_value());
             EXPECT_TRUE(s.font()->bold());
             EXPECT_EQ(s.font()->pointSizeF(), 2 * IStyle::normalFontSize());
         }},
        {"font-size: large",
         [](const IStyle& s) { EXPECT_EQ(s.font()->pointSizeF(), IStyle::largeFontSize()); }},
        {"font-size: small",
         [](const IStyle& s) { EXPECT_EQ(s.fontSize(), IStyle::smallFontSize()); }},
        {"text-align: center",
         [](const IStyle& s) {
             // textAlign and inheritedNSTextAlign use different numbering, so centre reads 1 in
             // one and 2 in the other.
             EXPECT_EQ(s.textAlign(), 1);
             EXPECT_EQ(s.inheritedNSTextAlign(), 2);
         }},
        {"text-align: right", [](const IStyle& s) { EXPECT_EQ(s.inheritedNSTextAlign(), 1); }},
        {"text-align: middle",
         [](const IStyle& s) {
             EXPECT_EQ(s.textAlign(), -1);
             EXPECT_TRUE(s.needsLayout());  // an unknown value still marks
         }},
        {"display: none", [](const IStyle& s) { EXPECT_TRUE(s.hidden()); }},
        {"float: center; clear: both; valign: middle",
         [](const IStyle& s) {
             EXPECT_TRUE(s.floatCenter());
             EXPECT_TRUE(s.floatLeft() && s.floatRight());
             EXPECT_TRUE(s.clearBoth());
             EXPECT_EQ(s.valignType(), 2);
         }},
        {"align: right; opacity: .5; left: 3; top: 4; border-radius: 6",
         [](const IStyle& s) {
             EXPECT_TRUE(s.floatRight() && !s.floatLeft());
             EXPECT_DOUBLE_EQ(s.opacity(), 0.5);
             EXPECT_EQ(s.left(), 3);
             EXPECT_EQ(s.top(), 4);
             EXPECT_EQ(s.borderRadius(), 6);
         }},
        {"width: abc; height: 1e99",
         [](const IStyle& s) {
             EXPECT_EQ(s.w(), 0);
             EXPECT_EQ(s.h(), 0);  // overflowing numbers read as 0, not infinity
         }},
        {"background: #0f0 none repeat",
         [](const IStyle& s) {
             EXPECT_EQ(s.backgroundColor().alpha(), 0);  // "none" clears the colour
             EXPECT_TRUE(s.backgroundRepeat());
         }},
        {"background: red #00f no-repeat",
         [](const IStyle& s) {
             EXPECT_EQ(s.backgroundColor(), QColor(0, 0, 255));  // colour names are ignored
             EXPECT_FALSE(s.backgroundRepeat());
         }},
    };
    // SCOPED_TRACE tags any failure with the row's declaration text, since all rows share one
    // test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        IStyle s;
        s.set(c.css);
        c.check(s);
    }
}

// Layout and display marks are reset on each set(), and every declaration ever applied is appended
// to the style's inline block.
TEST(StyleDecl, MarksAndInlineBlock) {
    IStyle s;
    s.set("color: #fff");
    EXPECT_TRUE(s.needsDisplay());
    EXPECT_FALSE(s.needsLayout());
    // The misspelt case still marks layout; the block description further down shows the name
    // lower-cased and the unknown property kept.
    s.set("Width: 3; unknown: 1");
    EXPECT_FALSE(s.needsDisplay());  // each set() starts with clear marks
    EXPECT_TRUE(s.needsLayout());
    // The second argument becomes the block's base URL.
    s.set("color: #000", "/base");
    EXPECT_EQ(s.cssBlock().description(), "{ width: 3; unknown: 1; color: #000; }");
    EXPECT_EQ(s.cssBlock().baseUrl(), "/base");

    // A null string adds nothing and clears nothing: the three earlier declarations remain.
    s.set(QString());
    EXPECT_EQ(s.cssBlock().decls().size(), 3);
}

// Height 40 comes from setSize, while width is later set by declaration; padding 1 2 3 4 and
// margin 5 6 7 8 read as top, right, bottom, left.
TEST(StyleDecl, SizesAndGeometry) {
    IStyle s;
    s.setSize({100, 40});
    EXPECT_EQ(s.size(), QSizeF(100, 40));
    EXPECT_TRUE(s.resizeNone());
    s.setRatioWidth(0.25);
    EXPECT_DOUBLE_EQ(s.ratioWidth(), 0.25);
    s.setOpacity(0.75);
    EXPECT_DOUBLE_EQ(s.opacity(), 0.75);

    s.set("padding: 1 2 3 4; margin: 5 6 7 8; border: 2 solid #000; width: 100");
    s.x(10);
    s.y(20);
    // 100 minus left padding 4, right padding 2 and two borders of 2 gives 90.
    EXPECT_EQ(s.innerWidth(), 100 - 4 - 2 - 2 - 2);
    // 40 minus top padding 1, bottom padding 3 and two borders gives 32.
    EXPECT_EQ(s.innerHeight(), 40 - 1 - 3 - 2 - 2);
    EXPECT_EQ(s.outerWidth(), 100 + 8 + 6);
    EXPECT_EQ(s.outerHeight(), 40 + 5 + 7);
    EXPECT_EQ(s.rect(), QRectF(10, 20, 100, 40));
    // The outer box starts one left margin (8) and one top margin (5) before the origin, at (2,
    // 15), and measures 114 by 52.
    EXPECT_EQ(s.outerBox(), QRectF(10 - 8, 20 - 5, 114, 52));
    EXPECT_EQ(s.borderEdge(), (IEdges{2, 2, 2, 2}));

    // Geometry setters change fields directly, so the declaration count must stay unchanged.
    const size_t declared = s.cssBlock().decls().size();
    s.setInnerWidth(50);
    s.setInnerHeight(10);
    // The inner size is widened back out by padding and borders: 50 + 4 + 2 + 4 = 60 wide and 10 +
    // 1 + 3 + 4 = 18 tall, and the ratio width is cleared.
    EXPECT_EQ(s.w(), 50 + 4 + 2 + 4);
    EXPECT_EQ(s.h(), 10 + 1 + 3 + 4);
    EXPECT_EQ(s.ratioWidth(), 0);
    EXPECT_EQ(size_t(s.cssBlock().decls().size()), declared);  // nothing recorded
}

// Class names are stored lower-cased and lookups ignore case.
TEST(StyleDecl, ClassesAreLowerCase) {
    IStyle s;
    s.addClass("On");
    EXPECT_TRUE(s.hasClass("on"));
    EXPECT_TRUE(s.hasClass("ON"));
    EXPECT_TRUE(s.classes().contains("on"));
    // setClass does not split on spaces: "Other Name" becomes a single class.
    s.setClass("Other Name");
    EXPECT_EQ(s.classes(), QSet<QString>{"other name"});  // taken whole
    s.removeClass("OTHER NAME");
    EXPECT_TRUE(s.classes().isEmpty());
}

// Builds a 4x2 PNG in memory, so no file or network is involved, and expects the image to be
// decoded within set() itself.
TEST(StyleDecl, DataUriBackgroundLandsAtOnce) {
    QImage img(4, 2, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
    }
    IStyle s;
    s.set("background: url('data:image/png;base64," + QString::fromLatin1(png.toBase64()) +
          "') #123");
    EXPECT_EQ(s.backgroundImage().size(), QSize(4, 2));
    // The three-digit "#123" expands each digit to 0x11, 0x22, 0x33.
    EXPECT_EQ(s.backgroundColor(), QColor(0x11, 0x22, 0x33));

    s.set("background: url(data:image/png;base64,@@@@)");
    EXPECT_TRUE(s.backgroundImage().isNull());  // broken data clears the image
}

}  // namespace
