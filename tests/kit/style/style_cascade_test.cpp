#include <gtest/gtest.h>

#include <memory>

#include "kit/css/icss_rule.h"
#include "kit/css/istyle_sheet.h"
#include "kit/loader/iview_loader.h"
#include "kit/style/istyle.h"
#include "kit/view/iview.h"

namespace {

// A document root with its own stylesheet; children added to it are styled by
// the sheet, the built-in sheet and their inline declarations.
struct Document {
    IView root;
    Document(const QString& css) {
        root.viewLoader(std::make_unique<IViewLoader>());
        root.viewLoader()->styleSheet()->parseCss(css);
    }
    IView* add(IView* parent, const QString& tag, const QString& inlineCss = QString()) {
        auto* v = new IView();
        v->style()->tagName(tag);
        parent->addSubview(v, inlineCss);
        return v;
    }
};

QColor colorOf(IView* v) { return v->style()->color().value_or(QColor()); }

TEST(StyleCascade, OrderOfSheetsInlineAndPseudoClasses) {
    Document doc(
        "a { color: #f00; margin: 1; }"
        ".k { margin: 2; opacity: .5; }"
        "a:hover { color: #0f0; margin: 9; }"
        "#x:active { opacity: .25; }");
    IView* a = doc.add(&doc.root, "a", "margin: 3");

    // The document's "a" beats the built-in "a{color: #00f}"; inline beats both.
    EXPECT_EQ(colorOf(a), QColor(255, 0, 0));
    EXPECT_EQ(a->style()->margin().top, 3);
    EXPECT_EQ(a->style()->opacity(), 1);

    a->style()->addClass("K");
    EXPECT_EQ(a->style()->margin().top, 3);  // inline still beats the heavier class rule
    EXPECT_DOUBLE_EQ(a->style()->opacity(), 0.5);

    a->setState(IViewStateHover);
    a->style()->renderAllCss();
    EXPECT_EQ(colorOf(a), QColor(0, 255, 0));
    EXPECT_EQ(a->style()->margin().top, 9);  // pseudo-class rules beat inline declarations

    a->style()->setId("x");
    EXPECT_DOUBLE_EQ(a->style()->opacity(), 0.5);  // hovered, not active
    a->setState(IViewStateActive);
    a->style()->renderAllCss();
    EXPECT_DOUBLE_EQ(a->style()->opacity(), 0.25);
    EXPECT_EQ(a->style()->margin().top, 3);  // active: the hover rule no longer applies

    a->delState(IViewStateHover | IViewStateActive);
    a->style()->renderAllCss();
    EXPECT_EQ(colorOf(a), QColor(255, 0, 0));
    EXPECT_DOUBLE_EQ(a->style()->opacity(), 0.5);
}

TEST(StyleCascade, ResetKeepsValuesNoRuleSetsAgain) {
    Document doc("span:hover { color: #0f0; width: 5; }");
    IView* span = doc.add(&doc.root, "span");
    span->setState(IViewStateHover);
    span->style()->renderAllCss();
    EXPECT_EQ(colorOf(span), QColor(0, 255, 0));
    span->delState(IViewStateHover);
    span->style()->renderAllCss();
    // Colour and width are not among the reset values, so the hover look stays.
    EXPECT_EQ(colorOf(span), QColor(0, 255, 0));
    EXPECT_EQ(span->style()->w(), 5);
}

TEST(StyleCascade, ChildrenAreRestyledAndInherit) {
    Document doc(
        ".bar span { color: #00f; } .bar > span { text-align: right; } div > div span { margin: 4; "
        "}");
    IView* div = doc.add(&doc.root, "div", "font-size: 20; text-align: center");
    IView* span = doc.add(div, "span");
    IView* deep = doc.add(span, "label");
    EXPECT_FALSE(span->style()->color().has_value());

    // A class change on the parent restyles the whole subtree.
    div->style()->addClass("bar");
    EXPECT_EQ(colorOf(span), QColor(0, 0, 255));
    EXPECT_EQ(span->style()->textAlign(), 2);
    EXPECT_EQ(span->style()->margin().top, 0);  // the root is not a div

    // Kit views match through the same rules.
    auto rule = ICssRule::fromSelector("div span", "a: b");
    EXPECT_TRUE(rule->matchView(span));
    EXPECT_FALSE(rule->matchView(div));
    EXPECT_TRUE(ICssRule::selector(".bar", div));

    EXPECT_EQ(deep->style()->inheritedColor(), QColor(0, 0, 255));
    EXPECT_EQ(deep->style()->inheritedTextAlign(), 2);
    ASSERT_TRUE(deep->style()->inheritedFont().has_value());
    EXPECT_EQ(deep->style()->inheritedFont()->pointSizeF(), 20);
    EXPECT_FALSE(doc.root.style()->inheritedColor().has_value());
    EXPECT_EQ(doc.root.style()->inheritedTextAlign(), -1);
}

TEST(StyleCascade, BuiltinSheetStylesTags) {
    Document doc("");
    IView* h1 = doc.add(&doc.root, "h1");
    EXPECT_EQ(h1->style()->fontWeight(), "bold");
    EXPECT_EQ(h1->style()->fontSize(), 2.4 * IStyle::normalFontSize());
    EXPECT_TRUE(h1->style()->clearBoth());
    EXPECT_EQ(h1->style()->margin(), (IEdges{12, 0, 12, 0}));
    IView* hr = doc.add(&doc.root, "hr");
    EXPECT_EQ(hr->style()->backgroundColor(), QColor(0x33, 0x33, 0x33));
}

TEST(StyleCascade, DeepTreesCascadeWithoutRecursion) {
    // The cascade walks the subtree with its own stack, so a deep document
    // cannot exhaust the call stack.
    Document doc(".deep { margin: 2; } .deep:hover { margin: 5; }");
    IView* v = &doc.root;
    const int depth = 2000;
    for (int i = 0; i < depth; ++i) v = doc.add(v, "div");
    IView* leaf = v;
    for (IView* p = leaf; p != &doc.root; p = p->parent()) p->style()->classes({"deep"});
    leaf->setState(IViewStateHover);
    doc.root.style()->renderAllCss();
    EXPECT_EQ(leaf->style()->margin().top, 5);
    EXPECT_EQ(leaf->parent()->style()->margin().top, 2);
}

}  // namespace
