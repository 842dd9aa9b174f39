#include "kit/css/icss_rule.h"

#include <algorithm>
#include <limits>

#include "kit/base/iplex_util.h"

namespace {

// Weights of the simple selector kinds.
constexpr int64_t kIdWeight = 1000000;
constexpr int64_t kClassWeight = 1000;
constexpr int64_t kTagWeight = 1;

}  // namespace

std::shared_ptr<ICssRule> ICssRule::fromSelector(const QString& selector, const QString& css,
                                                 const QString& baseUrl) {
    auto rule = std::make_shared<ICssRule>();
    if (!rule->parseSelector(selector, css, baseUrl)) return nullptr;
    return rule;
}

bool ICssRule::parseSelector(const QString& selector, const QString& css, const QString& baseUrl) {
    parseSelector(selector);
    if (selectors_.isEmpty()) return false;
    declBlock_ = ICssBlock::fromCss(css, baseUrl);
    return !declBlock_.decls().isEmpty();
}

void ICssRule::parseSelector(const QString& selector) {
    selectors_.clear();
    // Weights are summed wide and clamped: a pathological selector with
    // thousands of ids must not wrap around to a small or negative weight.
    int64_t weight = 0;
    QString text = selector;
    text.replace(u'>', QStringLiteral(" > "));
    text.replace(u':', QStringLiteral(" : "));
    const QStringList tokens = IPlexUtil::split(text);
    for (const QString& piece : tokens) {
        QString token;
        QString joinedTo;
        if (!selectors_.isEmpty() && selectors_.last() == u":") {
            selectors_.removeLast();
            if (!selectors_.isEmpty()) {
                // "a", ":", "hover" end as the one element "a:hover".
                joinedTo = std::move(selectors_.last());
                selectors_.removeLast();
            }
        }
        const QChar first = !joinedTo.isEmpty() ? joinedTo[0]
                            : piece.isEmpty()   ? QChar()
                                                : piece[0];
        if (first == u'#')
            weight += kIdWeight;
        else if (first == u'.' || first == u':')
            weight += kClassWeight;
        else
            weight += kTagWeight;
        weight = std::min<int64_t>(weight, std::numeric_limits<int32_t>::max());
        // Ids keep their case; everything else is lower-cased. The earlier part
        // of a joined element was already treated alike, so only the new piece
        // is converted: long pseudo-class chains stay linear.
        const QString tail = first == u'#' ? piece : piece.toLower();
        if (joinedTo.isNull()) {
            token = tail;
        } else {
            token = std::move(joinedTo);
            token += u':';
            token += tail;
        }
        selectors_.append(std::move(token));
    }
    weight_ = static_cast<int32_t>(weight);
}

bool ICssRule::containsPseudoClass() const {
    return std::any_of(selectors_.begin(), selectors_.end(),
                       [](const QString& s) { return s.contains(u':'); });
}

QString ICssRule::description() const { return selectors_.join(u' ') + declBlock_.description(); }
