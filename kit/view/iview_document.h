#pragma once

#include <QString>

class IView;
class IStyleSheet;

// What a root view keeps of the document its tree was built from: the
// stylesheet the tree is styled with, the views by id and the base path its
// references resolve against. The view loader implements it; the root view
// owns it. Main thread only.
class IViewDocument {
public:
    virtual ~IViewDocument() = default;

    // The view registered under the id, or null.
    virtual IView* getViewById(const QString& id) const = 0;
    // The document's stylesheet; never null.
    virtual IStyleSheet* styleSheet() const = 0;
    virtual const QString& basePath() const = 0;
};
