#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "kit/css/css_match.h"
#include "kit/css/icss_block.h"

// One selector (no commas) with its specificity weight and its declarations.
// Rules are shared between sheets (a merged sheet holds the same rule
// objects), hence std::shared_ptr. Main thread only.
//
// Selector elements, leftmost first: simple selectors such as "div", ".btn",
// "#play", "div.on", "a:hover", and ">" as an element of its own for the
// child combinator; the gaps between elements are descendant combinators.
class ICssRule {
public:
    ICssRule() = default;

    // A rule from one selector and declaration text, or null when the selector
    // yields no element or the text yields no declaration.
    static std::shared_ptr<ICssRule> fromSelector(const QString& selector, const QString& css,
                                                  const QString& baseUrl = QString());

    // Parses the selector and the declarations into this rule; true when the
    // rule has at least one element and one declaration.
    bool parseSelector(const QString& selector, const QString& css, const QString& baseUrl);
    // Fills selectors() and weight() from selector text, starting afresh.
    void parseSelector(const QString& selector);

    // Whether the whole selector matches the view (right to left, no
    // backtracking). Any view type the matcher accepts (see css_match.h).
    template <class View>
    bool matchView(View* view) const {
        return css_match::matchSelectors(selectors_, view);
    }
    // Whether one selector element matches one view.
    template <class View>
    static bool selector(const QString& element, View* view) {
        return css_match::matchElement(QStringView(element), view);
    }
    // True when any element carries a pseudo-class (contains ":").
    bool containsPseudoClass() const;

    // The elements joined by " " followed by the block's description.
    QString description() const;

    int32_t weight() const { return weight_; }
    const QStringList& selectors() const { return selectors_; }
    const ICssBlock& declBlock() const { return declBlock_; }
    ICssBlock& declBlock() { return declBlock_; }

private:
    int32_t weight_ = 0;
    QStringList selectors_;
    ICssBlock declBlock_;
};
