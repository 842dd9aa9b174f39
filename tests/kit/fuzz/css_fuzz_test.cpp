/*
 * Runs a seeded random-input test over the CSS and style parsers. Each iteration takes text from
 * CssGen, strips its comments, and parses it as a sheet, a block and an IStyle; it also feeds
 * slices of the text to colour and path helpers. Every parsed rule is checked for non-empty
 * selectors and declarations, non-negative weights in ascending order, and clean keys and values.
 * Each rule is also matched against a three-node tree. The fixed seed and count let a failure be
 * repeated from the iteration number in the trace.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSet>
#include <cmath>
#include <random>

#include "kit/base/iplex_util.h"
#include "kit/css/css_match.h"
#include "kit/css/istyle_sheet.h"
#include "kit/style/istyle.h"
#include "tests/kit/support/match_tree.h"

namespace {

constexpr int kIterations = 20000;
constexpr uint32_t kSeed = 0x5eed0c55;

// Text built mostly from the characters the parsers treat specially, mixed
// with fragments of real style sheets so that deep paths get exercised.
class CssGen {
public:
    // The whole sequence depends only on the seed, so every run produces the same inputs.
    explicit CssGen(uint32_t seed) : rng_(seed) {}

    QString next() {
        static const QString alphabet =
            QStringLiteral("{}();:'\",>#.*/ \t\n\r-%aBz09") + QChar(0) + QChar(0xe9);
        static const char* const pieces[] = {
            "a",
            "div",
            ".btn",
            "#Play",
            ":hover",
            ":active",
            " > ",
            ", ",
            "{",
            "}",
            "/*",
            "*/",
            "color: #f00;",
            "width: 50%;",
            "background: url(data:image/png;base64,AAAA) #fff repeat;",
            "margin: 1 2 3;",
            "border: 1 dashed #abc;",
            "border-left: 3;",
            "font-size: large;",
            "aspect-ratio: 16/0;",
            "url(",
            "'",
            "\"",
            ";",
            ":",
            "\n",
            "height: 1e99;",
        };
        // The length ranges from 0 to 199 steps, so empty input is generated too.
        const int length = int(pick(200));
        QString out;
        for (int i = 0; i < length; ++i) {
            // About one step in three adds a whole fragment; the rest add one character from the
            // alphabet, which includes NUL and a non-ASCII letter.
            if (pick(3) == 0)
                out += QString::fromLatin1(pieces[pick(std::size(pieces))]);
            else
                out += alphabet[qsizetype(pick(alphabet.size()))];
        }
        return out;
    }

    // Uniform over 0 to n-1; n must be at least 1, and every call here passes a positive count.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

private:
    std::mt19937 rng_;
};

using kittest::Node;

// Holds the invariants every declaration must keep: key and value non-empty and trimmed, key
// lowercase, no key twice. A failing ASSERT returns only from this helper.
void checkBlock(const ICssBlock& block, const QString& input) {
    QSet<QString> keys;
    for (const ICssDecl& d : block.decls()) {
        ASSERT_FALSE(d.key().isEmpty()) << input.toStdString();
        ASSERT_FALSE(d.val().isEmpty()) << input.toStdString();
        ASSERT_EQ(d.key(), IPlexUtil::trim(d.key()).toLower()) << input.toStdString();
        ASSERT_EQ(d.val(), IPlexUtil::trim(d.val())) << input.toStdString();
        ASSERT_FALSE(keys.contains(d.key())) << "duplicate key in " << input.toStdString();
        keys.insert(d.key());
    }
}

TEST(CssFuzz, ParsersKeepTheirInvariants) {
    // QGuiApplication keeps references to argc and argv, so they are static to outlive it.
    static int argc = 1;
    static char name[] = "kit_css_fuzz";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    CssGen gen(kSeed);
    // The nodes form a chain, root above div above a. div carries "Play" and "btn", like the
    // generator's "#Play" and ".btn" fragments, so such selectors can match.
    Node root{nullptr, QString(), 0, {"view", {}}};
    Node div{&root, "Play", 1, {"div", {"btn"}}};
    Node a{&div, QString(), 4, {"a", {}}};
    qsizetype totalRules = 0;

    for (int i = 0; i < kIterations; ++i) {
        const QString input = gen.next();
        SCOPED_TRACE(testing::Message() << "iteration " << i << " seed " << kSeed);

        const QString stripped = IStyleSheet::stripComment(input);
        ASSERT_LE(stripped.size(), input.size());

        IStyleSheet sheet;
        sheet.parseCss(input, "/base");
        // Starting at the lowest int32_t lets the first rule pass the ordering check whatever its
        // weight.
        int32_t lastWeight = std::numeric_limits<int32_t>::min();
        for (const auto& rule : sheet.rules()) {
            ASSERT_FALSE(rule->selectors().isEmpty());
            ASSERT_FALSE(rule->declBlock().decls().isEmpty());
            ASSERT_GE(rule->weight(), 0);
            ASSERT_GE(rule->weight(), lastWeight);  // kept sorted
            lastWeight = rule->weight();
            for (const QString& el : rule->selectors()) ASSERT_FALSE(el.isEmpty());
            checkBlock(rule->declBlock(), input);
            for (Node* n : {&root, &div, &a})
                css_match::matchSelectors(rule->selectors(), n);  // must not crash
            ASSERT_FALSE(rule->description().isEmpty());
        }
        totalRules += qsizetype(sheet.rules().size());

        const ICssBlock block = ICssBlock::fromCss(input);
        checkBlock(block, input);

        IStyle style;
        style.set(input, "/base");
        // Numbers stay finite whatever the input: layout divides and multiplies by them.
        for (double v : {style.opacity(), style.w(), style.h(), style.aspectRatio(),
                         style.ratioWidth(), style.fontSize(), style.margin().left,
                         style.padding().top, style.borderTop().width()})
            ASSERT_TRUE(std::isfinite(v));

        // colorFromHex must give a valid colour even for arbitrary nine-character text; the path
        // helpers only need to return.
        const QColor c = IPlexUtil::colorFromHex(input.left(9));
        ASSERT_TRUE(c.isValid());
        IPlexUtil::buildPath(input.left(20), input.mid(20, 20));
        IPlexUtil::parsePath(input);
    }
    // The generator must reach the interesting paths, not only reject noise.
    EXPECT_GT(totalRules, kIterations / 10);
}

}  // namespace
