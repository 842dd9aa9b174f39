#include "kit/css/icss_block.h"

#include <QSet>
#include <algorithm>

#include "kit/base/iplex_util.h"

namespace {

// Forward searches for a closing character that remember a failed search:
// when no ")" follows position p, none follows any later position either, so
// text full of unclosed "(" scans in linear time.
struct CloserSearch {
    const QString& text;
    qsizetype missingFrom[3] = {-1, -1, -1};

    qsizetype find(int kind, QChar closer, qsizetype from) {
        if (missingFrom[kind] >= 0 && from >= missingFrom[kind]) return -1;
        const qsizetype at = text.indexOf(closer, from);
        if (at < 0) missingFrom[kind] = from;
        return at;
    }
};

}  // namespace

ICssBlock ICssBlock::fromCss(const QString& css, const QString& baseUrl) {
    ICssBlock block;
    block.baseUrl_ = baseUrl;
    if (css.isEmpty()) return block;

    // Declarations are collected first and de-duplicated once at the end (the
    // last declaration of a key wins and takes that place in the order), which
    // keeps huge inputs linear where adding them one by one would not be.
    QList<ICssDecl> found;
    CloserSearch search{css};
    const qsizetype n = css.size();
    qsizetype start = 0;
    QString key;
    bool keyTaken = false;
    for (qsizetype i = 0; i <= n; ++i) {
        const QChar c = i < n ? css[i] : QChar(0);
        if (i == n || c == u';' || c == QChar(0)) {
            if (keyTaken) {
                const QString k = IPlexUtil::trim(key).toLower();
                QString v = IPlexUtil::trim(css.mid(start, i - start));
                if (k != u"background") v = v.toLower();
                if (!k.isEmpty() && !v.isEmpty()) found.append(ICssDecl(k, v));
            }
            key.clear();
            keyTaken = false;
            start = i + 1;
        } else if (c == u':' && !keyTaken) {
            key = css.mid(start, i - start);
            keyTaken = true;
            start = i + 1;
        } else if (c == u'(' || c == u'"' || c == u'\'') {
            const int kind = c == u'(' ? 0 : c == u'"' ? 1 : 2;
            const QChar closer = c == u'(' ? QChar(u')') : c;
            const qsizetype at = search.find(kind, closer, i + 1);
            if (at >= 0) i = at;  // the loop steps just past the closer
        }
    }
    block.addDecls(found);
    return block;
}

void ICssBlock::addDecls(const QList<ICssDecl>& decls) {
    // Keep the last declaration of each key among the new ones...
    QSet<QString> seen;
    QList<ICssDecl> fresh;
    for (qsizetype i = decls.size() - 1; i >= 0; --i)
        if (!seen.contains(decls[i].key())) {
            seen.insert(decls[i].key());
            fresh.append(decls[i]);
        }
    std::reverse(fresh.begin(), fresh.end());
    // ...drop the replaced ones from this block and append the new ones.
    if (!decls_.isEmpty() && !seen.isEmpty())
        decls_.removeIf([&seen](const ICssDecl& d) { return seen.contains(d.key()); });
    decls_.append(fresh);
}

void ICssBlock::addDecl(const ICssDecl& decl) {
    removeKey(decl.key());
    decls_.append(decl);
}

void ICssBlock::addKey(const QString& key, const QString& value) { addDecl(ICssDecl(key, value)); }

void ICssBlock::removeKey(const QString& key) {
    for (qsizetype i = 0; i < decls_.size(); ++i) {
        if (decls_[i].key() == key) {
            decls_.removeAt(i);
            return;
        }
    }
}

void ICssBlock::addClass(const QString& name) {
    const QString marker = QStringLiteral(".%1").arg(name);
    addKey(marker, marker);
}

void ICssBlock::removeClass(const QString& name) { removeKey(QStringLiteral(".%1").arg(name)); }

bool ICssBlock::hasClass(const QString& name) const {
    const QString marker = QStringLiteral(".%1").arg(name);
    for (const ICssDecl& d : decls_)
        if (d.key() == marker) return true;
    return false;
}

QString ICssBlock::description() const {
    QString out = QStringLiteral("{ ");
    for (const ICssDecl& d : decls_) out += QStringLiteral("%1: %2; ").arg(d.key(), d.val());
    out += u'}';
    return out;
}
