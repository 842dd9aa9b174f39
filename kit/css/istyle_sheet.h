#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "kit/css/icss_rule.h"

// An ordered list of rules kept in ascending weight; rules of equal weight
// keep the order in which they were added, so a later one wins the cascade.
// Filled by parseCss()/mergeWithStyleSheet(), then only read. Main thread only.
class IStyleSheet {
public:
    using RulePtr = std::shared_ptr<ICssRule>;

    // Limits that keep a hostile or broken sheet from taking unbounded time
    // or memory, as browsers bound theirs. A sheet text longer than
    // kMaxCssChars is not parsed at all; a selector longer than
    // kMaxSelectorChars, or of more than kMaxSelectorDepth elements, is
    // skipped; rules past kMaxRules (parsed or merged) are dropped. Each limit
    // reached leaves one warning and sets error().
    static constexpr qsizetype kMaxCssChars = 1 << 20;
    static constexpr qsizetype kMaxSelectorChars = 1024;
    static constexpr qsizetype kMaxSelectorDepth = 64;
    static constexpr size_t kMaxRules = 10000;

    IStyleSheet() = default;

    // The process-wide sheet with the default look of the HTML tags. Created
    // empty on first use; loadBuiltinRules() fills it. Never freed.
    static IStyleSheet* builtin();
    // Fills builtin() with the default tag rules the first time it is called
    // (the view loader calls it when its first instance is created); later
    // calls do nothing.
    static void loadBuiltinRules();

    // Parses a whole stylesheet text, appends its rules and sorts. Comments
    // are removed; a "{" without a later "}" ends parsing; malformed rules are
    // skipped. Braces do not nest.
    void parseCss(const QString& css, const QString& baseUrl = QString());
    // Appends one rule per comma-separated piece of `selector` (pieces are not
    // trimmed; pieces that fail are skipped). Does not sort.
    void setCss(const QString& css, const QString& selector, const QString& baseUrl);
    // Appends the other sheet's rules (shared, not copied), then sorts.
    void mergeWithStyleSheet(const IStyleSheet& other);
    // Stable sort by ascending weight.
    void sortRules();

    // The text without its /* */ comments; an unterminated comment stays.
    static QString stripComment(const QString& text);

    const std::vector<RulePtr>& rules() const { return rules_; }
    // What the last limit reached was, as the warning said; empty when none.
    const QString& error() const { return error_; }

private:
    void limitReached(const QString& what);

    std::vector<RulePtr> rules_;
    QString error_;
    int skippedSelectors_ = 0;
    bool truncated_ = false;
    bool parsing_ = false;
};
