/*
 * Turns style sheet text into rules kept in ascending weight, within fixed limits on text length,
 * rule count and selector size. parseCss() removes comments, cuts the text into "selector {
 * declarations }" blocks and passes each block to setCss(). setCss() parses the declarations once
 * and adds one rule per comma-separated selector. mergeWithStyleSheet() appends another sheet's
 * rule pointers, so both sheets then hold the same rule objects. Every limit reached goes through
 * limitReached(), which keeps only the newest message in error().
 */
#include "kit/css/istyle_sheet.h"

#include <algorithm>

#include "kit/base/iplex_util.h"

IStyleSheet* IStyleSheet::builtin() {
    // Lives for the whole process; never destroyed so views torn down during
    // static destruction can still read it.
    static IStyleSheet* sheet = new IStyleSheet;
    return sheet;
}

// The static flag makes each call after the first return at once, even if a later sheet would add
// nothing new.
void IStyleSheet::loadBuiltinRules() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    // The default look of the HTML tags. Each weighs 1, so they keep this order.
    static const char* const rules[] = {
        "a{color: #00f;}",
        "b{font-weight: bold;}",
        "p{clear: both; width: 100%; margin: 12 0;}",
        "br{clear: both; width: 100%; height: 12;}",
        "hr{clear: both; width: 100%; height: 1; margin: 12 0; background: #333;}",
        "ul{clear: both; width: 100%; padding-left: 20; margin: 12 0;}",
        "ol{clear: both; width: 100%; padding-left: 20; margin: 12 0;}",
        "li{clear: both; width: 100%;}",
        "h1{clear: both; font-weight: bold; width: 100%; margin: 12 0; font-size: 240%;}",
        "h2{clear: both; font-weight: bold; width: 100%; margin: 10 0; font-size: 180%;}",
        "h3{clear: both; font-weight: bold; width: 100%; margin: 10 0; font-size: 140%;}",
        "h4{clear: both; font-weight: bold; width: 100%; margin: 8 0; font-size: 110%;}",
        "h5{clear: both; font-weight: bold; width: 100%; margin: 6 0; font-size: 100%;}",
    };
    // Each rule text goes through a separate parseCss() call, so the list is re-sorted after each
    // one; all weigh 1, so the stable sort keeps them in array order.
    for (const char* css : rules) builtin()->parseCss(QString::fromLatin1(css));
}

void IStyleSheet::limitReached(const QString& what) {
    // Each limit overwrites the previous message, so error() reports only the most recent one.
    error_ = what;
    qWarning("veldt: %s", qPrintable(what));
}

void IStyleSheet::parseCss(const QString& css, const QString& baseUrl) {
    // The length is checked before comments are removed, so comment text counts toward the limit.
    if (css.size() > kMaxCssChars) {
        limitReached(QStringLiteral("style sheet not parsed: %1 characters, the limit is %2")
                         .arg(css.size())
                         .arg(kMaxCssChars));
        return;
    }
    const QString text = stripComment(css);
    if (text.isEmpty()) return;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    // These counters are reset on each call, so the warnings below cover only this text.
    skippedSelectors_ = 0;
    truncated_ = false;
    // While this is set, setCss() does not warn about the rule limit, so one parse gives at most
    // one such warning.
    parsing_ = true;
    while (pos < n) {
        // Truncation is flagged only while another "{" remains. A sheet that ends exactly at the
        // limit, followed only by whitespace, gives no warning.
        if (rules_.size() >= kMaxRules && text.indexOf(u'{', pos) >= 0) {
            truncated_ = true;
            break;
        }
        const qsizetype open = text.indexOf(u'{', pos);
        if (open < 0) break;
        // Braces do not nest. In "a{b{c}" the declaration text is "b{c", and parsing resumes after
        // the first "}".
        const qsizetype close = text.indexOf(u'}', open + 1);
        if (close < 0) break;
        // Everything between the previous "}" and this "{" becomes the selector, stray text
        // included. Only the whole selector is trimmed; the pieces split on commas later keep
        // their own spaces.
        const QString selector = IPlexUtil::trim(text.mid(pos, open - pos));
        setCss(text.mid(open + 1, close - open - 1), selector, baseUrl);
        pos = close + 1;
    }
    parsing_ = false;
    if (truncated_)
        limitReached(QStringLiteral("style sheet cut short: more than %1 rules").arg(kMaxRules));
    if (skippedSelectors_ > 0)
        limitReached(
            QStringLiteral(
                "%1 selector(s) skipped: longer than %2 characters or deeper than %3 elements")
                .arg(skippedSelectors_)
                .arg(kMaxSelectorChars)
                .arg(kMaxSelectorDepth));
    // Sorts the whole list, including rules added by earlier calls.
    sortRules();
}

void IStyleSheet::setCss(const QString& css, const QString& selector, const QString& baseUrl) {
    // Every piece gets the same declarations: parse them once and let the
    // rules share the (implicitly shared) block.
    const ICssBlock block = ICssBlock::fromCss(css, baseUrl);
    // A block with no declaration adds no rule and counts toward no limit.
    if (block.decls().isEmpty()) return;
    for (const QString& piece : selector.split(u',')) {
        if (rules_.size() >= kMaxRules) {
            truncated_ = true;
            // When called directly, outside parseCss(), the warning is given here, since no parse
            // loop will give it.
            if (!parsing_)
                limitReached(
                    QStringLiteral("style sheet cut short: more than %1 rules").arg(kMaxRules));
            return;
        }
        // Length is checked before parsing, so an oversized piece costs no tokenising.
        if (piece.size() > kMaxSelectorChars) {
            ++skippedSelectors_;
            continue;
        }
        auto rule = std::make_shared<ICssRule>();
        rule->parseSelector(piece);
        // A piece that yields no element is dropped quietly and does not count as skipped.
        if (rule->selectors().isEmpty()) continue;
        // Depth counts every element, including each ">" combinator.
        if (rule->selectors().size() > kMaxSelectorDepth) {
            ++skippedSelectors_;
            continue;
        }
        rule->declBlock() = block;
        rules_.push_back(std::move(rule));
    }
}

void IStyleSheet::mergeWithStyleSheet(const IStyleSheet& other) {
    if (&other == this) {
        // Appending to the vector being read would invalidate the iteration.
        const std::vector<RulePtr> copy = rules_;
        rules_.insert(rules_.end(), copy.begin(), copy.end());
    } else {
        rules_.insert(rules_.end(), other.rules_.begin(), other.rules_.end());
    }
    if (rules_.size() > kMaxRules) {
        // The kept rules are this sheet's, which are already sorted, followed by the first of the
        // other's. The other sheet's tail is what gets dropped.
        rules_.resize(kMaxRules);
        limitReached(
            QStringLiteral("merged style sheets cut short: more than %1 rules").arg(kMaxRules));
    }
    sortRules();
}

void IStyleSheet::sortRules() {
    std::stable_sort(rules_.begin(), rules_.end(),
                     [](const RulePtr& a, const RulePtr& b) { return a->weight() < b->weight(); });
}

QString IStyleSheet::stripComment(const QString& text) {
    qsizetype open = text.indexOf(QStringLiteral("/*"));
    if (open < 0) return text;
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;  // start of the text not yet copied
    while (open >= 0) {
        // The close is searched from the opening itself, so "/*/" is a whole comment.
        const qsizetype close = text.indexOf(QStringLiteral("*/"), open);
        if (close < 0) break;  // an unterminated comment stays in the text
        out += QStringView(text).mid(pos, open - pos);
        pos = close + 2;
        open = text.indexOf(QStringLiteral("/*"), pos);
    }
    // The remaining text, including any unterminated comment, is copied as is.
    out += QStringView(text).mid(pos);
    return out;
}
