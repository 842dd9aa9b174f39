#pragma once

#include <QList>
#include <QString>

#include "kit/css/icss_decl.h"

// An ordered set of declarations with at most one declaration per key, plus
// the base path or URL against which relative url(...) values resolve.
// A plain value: copy it freely. Main thread only.
class ICssBlock {
public:
    ICssBlock() = default;

    // Parses declaration text (the inside of "{ }" or a style attribute).
    // Malformed pieces are dropped; a null or empty text gives an empty block.
    static ICssBlock fromCss(const QString& css, const QString& baseUrl = QString());

    // Removes the first declaration with an equal key (exact comparison) and
    // appends the new one, so a re-added key moves to the end.
    void addDecl(const ICssDecl& decl);
    void addKey(const QString& key, const QString& value);
    // addDecl() for each declaration in order, in linear time.
    void addDecls(const QList<ICssDecl>& decls);
    // Removes the first declaration whose key is exactly `key`; no-op if none.
    void removeKey(const QString& key);

    // Class markers stored as a declaration ".name: .name". Kept for
    // completeness; views keep their classes in IStyle.
    void addClass(const QString& name);
    void removeClass(const QString& name);
    bool hasClass(const QString& name) const;

    // "{ key: val; key: val; }"
    QString description() const;

    const QList<ICssDecl>& decls() const { return decls_; }
    // Null when the block has no document behind it.
    const QString& baseUrl() const { return baseUrl_; }
    void baseUrl(const QString& url) { baseUrl_ = url; }

private:
    // Implicitly shared: rules cut from one comma-separated selector share
    // one parsed list until one of them is changed.
    QList<ICssDecl> decls_;
    QString baseUrl_;
};
