/*
 * Checks css_match::matchSelectors by parsing a selector string through ICssRule and matching it
 * against hand-built Node chains linked through their first field. Cases cover a single element's
 * tag, id and classes, pseudo-classes chosen by the node's flags, descendant and child combinators
 * up a parent chain, and a 10,000-deep tree with selectors of matching length.
 */
#include "kit/css/css_match.h"

#include <gtest/gtest.h>

#include <QSet>
#include <memory>
#include <vector>

#include "kit/css/icss_rule.h"
#include "tests/kit/support/match_tree.h"

namespace {

using kittest::Node;

// A fresh rule per call keeps no selector from an earlier case.
bool matches(const char* selector, Node* node) {
    ICssRule rule;
    rule.parseSelector(QString::fromUtf8(selector));
    return css_match::matchSelectors(rule.selectors(), node);
}

// Going by the expectations, tag and class match without regard to case while ids match exactly.
TEST(CssMatch, SingleElements) {
    Node div{nullptr, "Play", 0, {"div", {"bar", "on"}}};
    Node bare{nullptr, QString(), 0, {QString(), {}}};
    struct Case {
        const char* selector;
        Node* node;
        bool expected;
    };
    const Case cases[] = {
        {"*", &bare, true},
        {"div", &div, true},
        {"DIV", &div, true},
        {"span", &div, false},
        {"div", &bare, false},  // no tag name
        {"#Play", &div, true},
        {"#play", &div, false},  // ids are case-sensitive
        {"#", &bare, false},     // a view without an id never matches an id
        {".bar", &div, true},
        {".BAR", &div, true},
        {".off", &div, false},
        {"div.on", &div, true},
        {"div.on.anything", &div, true},  // further classes are ignored
        {"span.on", &div, false},
        {"div.off", &div, false},
        {"#Play.on", &div, false},  // read as the id "Play.on"
    };
    for (const Case& c : cases) EXPECT_EQ(matches(c.selector, c.node), c.expected) << c.selector;
}

TEST(CssMatch, PseudoClassesFollowState) {
    Node a{nullptr, "x", 0, {"a", {"btn"}}};
    struct Case {
        int state;
        const char* selector;
        bool expected;
    };
    // State 5 sets both the 1 and 4 bits yet matches only :active, while 2 on its own matches
    // neither pseudo-class.
    const Case cases[] = {
        {0, "a:hover", false},         {0, "a", true},
        {1, "a:hover", true},          {1, "a:active", false},
        {2, "a:hover", false},  // pressed alone is no pseudo-class
        {4, "a:active", true},         {4, "a:hover", false},
        {5, "a:active", true},         {5, "a:hover", false},  // active wins over hover
        {1, "a:focus", false},         {1, ".btn:hover", true},
        {1, "#x:hover", true},         {1, "div:hover", false},
        {1, "a:hover:whatever", true},
    };
    for (const Case& c : cases) {
        // The same node is reused, so its flags are rewritten before each case.
        a.flags = c.state;
        EXPECT_EQ(matches(c.selector, &a), c.expected) << c.selector << " state " << c.state;
    }
}

TEST(CssMatch, DescendantAndChildChains) {
    // view > div.bar > span, plus an unrelated p above the view
    Node p{nullptr, QString(), 0, {"p", {}}};
    Node root{&p, QString(), 0, {"view", {}}};
    Node div{&root, "d", 0, {"div", {"bar"}}};
    Node span{&div, QString(), 0, {"span", {}}};
    struct Case {
        const char* selector;
        bool expected;
    };
    const Case cases[] = {
        {"div span", true},        {".bar > span", true},
        {"div > div span", false},  // the root is not a div
        {"view span", true},       {"view > div > span", true},
        {"view > span", false},    {"p view > div span", true},
        {"p > div span", false},   {"span span", false},
        {"> span", false},  // nothing to the left of ">"
        {"span >", false},         {"* span", true},
        {"#d span", true},         {"p * * span", true},
        {"p * * * span", false},
    };
    for (const Case& c : cases) EXPECT_EQ(matches(c.selector, &span), c.expected) << c.selector;
}

// "div " repeated 10,000 times names every level exactly, so one more div has no ancestor left to
// match, and 9,999 child steps join the same 10,000 levels.
TEST(CssMatch, DeepTreesAndLongSelectorsStayBounded) {
    // 10,000 nested nodes and a selector naming each level.
    std::vector<std::unique_ptr<Node>> nodes;
    Node* up = nullptr;
    for (int i = 0; i < 10000; ++i) {
        // Each node's parent is the one made before it, so up ends as the deepest node.
        nodes.push_back(std::make_unique<Node>(Node{up, QString(), 0, {"div", {}}}));
        up = nodes.back().get();
    }
    const QString all = QString("div ").repeated(10000);
    ICssRule rule;
    rule.parseSelector(all);
    EXPECT_TRUE(css_match::matchSelectors(rule.selectors(), up));
    rule.parseSelector(all + "div");
    EXPECT_FALSE(css_match::matchSelectors(rule.selectors(), up));
    rule.parseSelector(QString("div > ").repeated(9999) + "div");
    EXPECT_TRUE(css_match::matchSelectors(rule.selectors(), up));
}

}  // namespace
