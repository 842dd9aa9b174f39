/*
 * Pins the CSS parsing layer with table-driven cases. ICssRule turns selector text into elements
 * and a weight. ICssBlock turns declaration text into ordered key/value pairs. IStyleSheet strips
 * comments, splits rules, sorts them by weight and merges sheets. The helpers declsOf and rulesOf
 * flatten parsed objects into plain values, so a whole result compares with one EXPECT_EQ, and the
 * last test checks both the degraded result and the sheet's error text for oversized or malformed
 * input.
 */
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "kit/css/icss_block.h"
#include "kit/css/icss_rule.h"
#include "kit/css/istyle_sheet.h"

namespace {

using Decls = std::vector<std::pair<QString, QString>>;

// Copies the declarations in their stored order, so the tables check ordering as well as content.
Decls declsOf(const ICssBlock& block) {
    Decls out;
    for (const ICssDecl& d : block.decls()) out.emplace_back(d.key(), d.val());
    return out;
}

TEST(CssSelector, ElementsAndWeights) {
    struct Case {
        const char* selector;
        QStringList elements;
        int32_t weight;
    };
    // The weights come from the data: "div" is 1, ".btn" is 1000 and "#play" is 1000000, and the
    // three elements of "ul li\ta" sum to 3. Spaces, tabs and ">" split elements even with no
    // spaces around ">", while a space before ":" folds into the previous element. "#Play" keeps
    // its case but "DIV.On" is lowercased, and whitespace-only text gives no elements and weight
    // 0.
    const Case cases[] = {
        {"div", {"div"}, 1},
        {".btn", {".btn"}, 1000},
        {"#play", {"#play"}, 1000000},
        {"div > .x", {"div", ">", ".x"}, 1002},
        {"div>.x", {"div", ">", ".x"}, 1002},
        {"a:hover", {"a:hover"}, 1002},
        {"a :hover", {"a:hover"}, 1002},
        {".btn:hover", {".btn:hover"}, 3000},
        {"#play:active", {"#play:active"}, 2001000},
        {"*", {"*"}, 1},
        {"#Play", {"#Play"}, 1000000},
        {"DIV.On", {"div.on"}, 1},
        {":hover", {"hover"}, 1001},
        {"ul li\ta", {"ul", "li", "a"}, 3},
        {"  ", {}, 0},
    };
    // The selector text is streamed after each expectation, so a failing row names itself.
    for (const Case& c : cases) {
        ICssRule rule;
        rule.parseSelector(QString::fromUtf8(c.selector));
        EXPECT_EQ(rule.selectors(), c.elements) << c.selector;
        EXPECT_EQ(rule.weight(), c.weight) << c.selector;
    }
}

// A second parse must drop the first result; otherwise "#a .b" would leave extra elements and a
// weight far above 1.
TEST(CssSelector, ReparsingStartsAfresh) {
    ICssRule rule;
    rule.parseSelector("#a .b");
    rule.parseSelector("p");
    EXPECT_EQ(rule.selectors(), QStringList{"p"});
    EXPECT_EQ(rule.weight(), 1);
}

TEST(CssDeclarations, ParsingTable) {
    struct Case {
        QString css;
        Decls expected;
    };
    // A NUL between two declarations must split them like a semicolon, as the row using nul
    // expects.
    const QString nul = QStringLiteral("a: 1") + QChar(0) + QStringLiteral("b: 2");
    // Keys are trimmed and lowercased, and "RED" becomes "red", but the url row keeps
    // "Images/A.png". A semicolon inside parentheses or quotes does not end a declaration, and
    // "x:y:z" splits only at the first colon. Pieces with no colon, key or value are dropped.
    const Case cases[] = {
        {"color: RED; Font-Size: 12", {{"color", "red"}, {"font-size", "12"}}},
        {"background: url(Images/A.png)", {{"background", "url(Images/A.png)"}}},
        {"foo; color: #fff", {{"color", "#fff"}}},
        {"x:y:z", {{"x", "y:z"}}},
        {"background: url(data:image/png;base64,AB;CD) #FFF",
         {{"background", "url(data:image/png;base64,AB;CD) #FFF"}}},
        {"content: 'a;b'; font-family: \"x;y\"",
         {{"content", "'a;b'"}, {"font-family", "\"x;y\""}}},
        // a re-declared key moves to the end with its new value
        {"color: red; width: 1; color: blue", {{"width", "1"}, {"color", "blue"}}},
        {": x; y: ; ;;", {}},
        // an unclosed "(" or quote does not swallow the rest
        {"a: (open; b: 2", {{"a", "(open"}, {"b", "2"}}},
        {"a: 'open; b: 2", {{"a", "'open"}, {"b", "2"}}},
        {nul, {{"a", "1"}, {"b", "2"}}},
        {"\n  Width :\t10 \n", {{"width", "10"}}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        // Every block gets the base "base", so the second expectation checks that baseUrl survives
        // any input, including an empty one.
        const ICssBlock block = ICssBlock::fromCss(c.css, "base");
        EXPECT_EQ(declsOf(block), c.expected) << c.css.toStdString();
        EXPECT_EQ(block.baseUrl(), "base");
    }
}

TEST(CssDeclarations, BlockOperations) {
    // After b is removed and a is added again, the description shows a behind c: addKey on an
    // existing key puts the new value last. Removing a missing key changes nothing.
    ICssBlock block = ICssBlock::fromCss("a: 1; b: 2; c: 3");
    block.removeKey("b");
    block.removeKey("missing");
    block.addKey("a", "4");
    EXPECT_EQ(block.description(), "{ c: 3; a: 4; }");
    EXPECT_EQ(ICssBlock().description(), "{ }");

    // addClass stores the class as a declaration whose key and value are both ".on", appended at
    // the end; hasClass and removeClass work through that entry.
    block.addClass("on");
    EXPECT_TRUE(block.hasClass("on"));
    EXPECT_EQ(block.decls().last(), ICssDecl(".on", ".on"));
    block.removeClass("on");
    EXPECT_FALSE(block.hasClass("on"));
}

TEST(CssComments, StripTable) {
    const std::pair<QString, QString> cases[] = {
        {"a{color:red}", "a{color:red}"},
        {"a/*x*/b", "ab"},
        {"/*a*//*b*/c", "c"},
        {"/*/ x", " x"},  // the close is searched from the opening itself
        {"/*/ x */y", " x */y"},
        {"a/*1*/b/*2", "ab/*2"},  // the unterminated one stays
        {"a /* x { } */ b", "a  b"},
        {"x/*", "x/*"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(IStyleSheet::stripComment(in), out) << in.toStdString();
}

// One rule flattened to values, so a whole sheet compares row by row.
struct RuleView {
    QStringList elements;
    int32_t weight;
    Decls decls;
};

// Walks the rules in their stored, sorted order, reading each through its shared pointer.
std::vector<RuleView> rulesOf(const IStyleSheet& sheet) {
    std::vector<RuleView> out;
    for (const auto& r : sheet.rules())
        out.push_back({r->selectors(), r->weight(), declsOf(r->declBlock())});
    return out;
}

TEST(CssSheet, ParsingTable) {
    IStyleSheet sheet;
    // A comma-separated selector list yields one rule per piece, each carrying the same
    // declarations.
    sheet.parseCss("a, b{color: #fff}");
    auto rules = rulesOf(sheet);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].elements, QStringList{"a"});
    EXPECT_EQ(rules[1].elements, QStringList{"b"});
    EXPECT_EQ(rules[1].weight, 1);
    EXPECT_EQ(rules[1].decls, (Decls{{"color", "#fff"}}));

    // Line breaks are not token separators: the element keeps its line break.
    IStyleSheet broken;
    broken.parseCss("a,\nb{color: #fff}");
    ASSERT_EQ(broken.rules().size(), 2u);
    EXPECT_EQ(broken.rules()[1]->selectors(), QStringList{"\nb"});

    // Each of these yields no rule: an empty body, a body of only semicolons, an empty selector,
    // empty text and a sheet of one comment.
    for (const char* empty : {"p{ }", "p{;;}", "{color: red}", "", "/* only */"}) {
        IStyleSheet s;
        s.parseCss(empty);
        EXPECT_TRUE(s.rules().empty()) << empty;
    }

    IStyleSheet commented;
    commented.parseCss("/* lead */ a{color:#fff} /* never closed { b{color: red}");
    // The unterminated comment stays in the text; its "{" then opens a bogus
    // selector that runs through "b", and its body is still a declaration.
    ASSERT_GE(commented.rules().size(), 1u);
    // The leading comment is stripped, so the first rule's selector is a plain "a".
    EXPECT_EQ(commented.rules()[0]->selectors(), QStringList{"a"});

    IStyleSheet tail;
    // The trailing unterminated comment holds no "{", so it adds no rule.
    tail.parseCss("a{color:#fff} /* unterminated");
    EXPECT_EQ(tail.rules().size(), 1u);
}

TEST(CssSheet, UnclosedBraceKeepsEarlierRulesSorted) {
    IStyleSheet sheet;
    // Rules sort ascending by weight: z at 1, .y at 1000 and #x at 1000000, so the most specific
    // rule comes last. The final "w{a:1" never closes and is dropped without disturbing the
    // others.
    sheet.parseCss("#x{a:1} .y{a:1} z{a:1} w{a:1");
    auto rules = rulesOf(sheet);
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].elements, QStringList{"z"});
    EXPECT_EQ(rules[1].elements, QStringList{".y"});
    EXPECT_EQ(rules[2].elements, QStringList{"#x"});
}

TEST(CssSheet, SortIsStableAndMergeSharesRules) {
    IStyleSheet a;
    a.parseCss(".k{color: red} p{margin: 1}");
    IStyleSheet b;
    b.parseCss(".k{color: blue} q{margin: 2}");
    // Merging appends b's rules to a and sorts again. p and q both weigh 1 and keep their
    // insertion order ahead of the two .k rules at 1000.
    a.mergeWithStyleSheet(b);
    auto rules = rulesOf(a);
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0].elements, QStringList{"p"});
    EXPECT_EQ(rules[1].elements, QStringList{"q"});
    // Equal weights: the merged rule comes later and so wins the cascade.
    EXPECT_EQ(rules[2].decls, (Decls{{"color", "red"}}));
    EXPECT_EQ(rules[3].decls, (Decls{{"color", "blue"}}));
    EXPECT_EQ(a.rules()[3].get(), b.rules()[1].get());  // shared, not copied

    a.mergeWithStyleSheet(a);  // merging a sheet into itself doubles it safely
    EXPECT_EQ(a.rules().size(), 8u);
}

TEST(CssSheet, SetCssDoesNotTrimOrSort) {
    IStyleSheet sheet;
    // setCss takes the declarations and a comma-separated selector list; the third argument here
    // is an empty QString.
    sheet.setCss("color: red", "#a, b ,", QString());
    ASSERT_EQ(sheet.rules().size(), 2u);  // the empty last piece yields nothing
    // The first piece keeps the text "#a"; the second piece, written with spaces around b, still
    // gets weight 1.
    EXPECT_EQ(sheet.rules()[0]->selectors(), QStringList{"#a"});
    EXPECT_EQ(sheet.rules()[1]->weight(), 1);
}

TEST(CssRule, FactoryAndDescription) {
    // fromSelector returns null for an empty selector and for declarations that parse to nothing,
    // as "color:" with no value does.
    EXPECT_EQ(ICssRule::fromSelector("", "color: red"), nullptr);
    EXPECT_EQ(ICssRule::fromSelector("p", "color:"), nullptr);
    auto rule = ICssRule::fromSelector("div > .x", "Color: RED; background: URL(A.png)", "/doc");
    ASSERT_NE(rule, nullptr);
    // The description keeps the selector text as given, followed by the block in "{ key: value; }"
    // form with keys lowercased.
    EXPECT_EQ(rule->description(), "div > .x{ color: red; background: URL(A.png); }");
    EXPECT_EQ(rule->declBlock().baseUrl(), "/doc");
    EXPECT_FALSE(rule->containsPseudoClass());
    // Only a selector with a ":" part reports a pseudo-class here.
    EXPECT_TRUE(ICssRule::fromSelector("a:hover", "color: red")->containsPseudoClass());
}

TEST(CssSheet, BuiltinRules) {
    // builtin() returns one shared sheet; loading twice must not double its 13 rules.
    IStyleSheet::loadBuiltinRules();
    IStyleSheet::loadBuiltinRules();  // only the first call fills the sheet
    const auto& rules = IStyleSheet::builtin()->rules();
    ASSERT_EQ(rules.size(), 13u);
    // The builtin rules are single-tag selectors in this fixed order, each weighing 1.
    const char* tags[] = {"a",  "b",  "p",  "br", "hr", "ul", "ol",
                          "li", "h1", "h2", "h3", "h4", "h5"};
    for (size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(rules[i]->selectors(), QStringList{tags[i]});
        EXPECT_EQ(rules[i]->weight(), 1);
    }
    // rules[4] is the hr rule, the fifth entry in tags.
    EXPECT_EQ(rules[4]->declBlock().description(),
              "{ clear: both; width: 100%; height: 1; margin: 12 0; background: #333; }");
}

// Hostile input: each of these must finish quickly (the test timeout bounds
// them) and give the degraded result rather than crash or blow up.
TEST(CssBadInput, LimitsBoundSizeSelectorsAndRules) {
    // 1 << 20 is 1048576 characters and sizes the large inputs.
    const qsizetype mb = 1 << 20;
    struct Case {
        const char* what;
        QString css;
        size_t rules;
        const char* error;  // empty: within the limits
    };
    // Each text sits one character past the selector length limit, or one element past the depth
    // limit, so it is just over its bound.
    const QString longSelector = QString("a").repeated(IStyleSheet::kMaxSelectorChars + 1);
    const QString deepSelector = QString("a ").repeated(IStyleSheet::kMaxSelectorDepth + 1);
    // The first row is 12 characters of rule plus 1048576 spaces, which is the 1048588 in its
    // message; a rejected sheet keeps no rules. A skipped selector leaves its neighbouring rules
    // in place. The "a," row makes 262144 comma pieces, each counted as a rule, so the sheet is
    // cut at kMaxRules. The 524288 unmatched "{" give no rule and no error.
    const Case cases[] = {
        {"a sheet over the size limit is not parsed", "b{color:red}" + QString(" ").repeated(mb), 0,
         "style sheet not parsed: 1048588 characters, the limit is 1048576"},
        {"a selector over the length limit is skipped, its neighbours stay",
         "b{color:red} " + longSelector + ", i{color:blue}", 2, "1 selector(s) skipped"},
        {"a selector deeper than the limit is skipped", deepSelector + "{color:red} b{color:red}",
         1, "1 selector(s) skipped"},
        {"at the depth limit a selector is kept",
         QString("a ").repeated(IStyleSheet::kMaxSelectorDepth) + "{color:red}", 1, ""},
        {"rules past the limit are dropped", QString("a{b:c}").repeated(IStyleSheet::kMaxRules + 5),
         IStyleSheet::kMaxRules, "more than 10000 rules"},
        {"comma pieces count as rules", QString("a,").repeated(mb / 4) + "b{c:d}",
         IStyleSheet::kMaxRules, "more than 10000 rules"},
        {"unbalanced braces", QString("{").repeated(mb / 2), 0, ""},
    };
    for (const Case& c : cases) {
        IStyleSheet sheet;
        sheet.parseCss(c.css);
        EXPECT_EQ(sheet.rules().size(), c.rules) << c.what;
        const QString expected = QString::fromLatin1(c.error);
        // An empty expected error requires the sheet's error to be empty; otherwise the error need
        // only contain the expected text.
        EXPECT_TRUE(expected.isEmpty() ? sheet.error().isEmpty() : sheet.error().contains(expected))
            << c.what << ": " << sheet.error().toStdString();
    }

    // Merging cannot grow a sheet past the rule limit either.
    IStyleSheet full;
    // full sits exactly at the rule limit, so merging it twice would double that count without the
    // cap.
    full.parseCss(QString("a{b:c}").repeated(IStyleSheet::kMaxRules));
    ASSERT_EQ(full.rules().size(), IStyleSheet::kMaxRules);
    IStyleSheet merged;
    merged.mergeWithStyleSheet(full);
    merged.mergeWithStyleSheet(full);
    EXPECT_EQ(merged.rules().size(), IStyleSheet::kMaxRules);
    EXPECT_TRUE(merged.error().contains("merged style sheets cut short"));

    // Declaration blocks and comments of any size parse in bounded time.
    const ICssBlock parens = ICssBlock::fromCss("a: " + QString("(").repeated(mb) + "; b: 1");
    // The unclosed "(" does not swallow "; b: 1", so both declarations survive a million open
    // parentheses.
    EXPECT_EQ(parens.decls().size(), 2);
    const ICssBlock quotes = ICssBlock::fromCss(QString("\"'").repeated(mb / 2));
    // Alternating quotes contain no colon, so no declaration forms.
    EXPECT_TRUE(quotes.decls().isEmpty());
    const QString open = "/*" + QString("x").repeated(mb);
    // An unterminated comment leaves the text unchanged, while 262144 empty comments in a row
    // strip to nothing.
    EXPECT_EQ(IStyleSheet::stripComment(open), open);
    EXPECT_EQ(IStyleSheet::stripComment(QString("/**/").repeated(mb / 4)), "");
}

}  // namespace
