#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

class IStyle;
class IStyleSheet;

// A node of the kit's view tree as styles see it: its place in the tree, what
// selectors read (id, pointer state, style) and the marks a style raises when
// its values change. IView implements it; styles, the cascade and the
// selector matcher hold only this interface, so they build without the views
// above them. Main thread only.
class IStyleNode {
public:
    // The kit parent, or null for a root.
    virtual IStyleNode* parent() const = 0;
    // The kit children, in order: subAt(i) for 0 <= i < subCount().
    virtual qsizetype subCount() const = 0;
    virtual IStyleNode* subAt(qsizetype i) const = 0;

    // The node's computed style; the node owns it.
    virtual IStyle* style() const = 0;
    // The id "#id" selectors match; null when none.
    virtual const QString& vid() const = 0;
    virtual void vid(const QString& id) = 0;
    // IViewState flags.
    virtual int32_t state() const = 0;
    // The stylesheet of the document the node belongs to, or null.
    virtual IStyleSheet* inheritedStyleSheet() const = 0;

    virtual void setNeedsLayout(bool b) = 0;
    virtual void setNeedsDisplay(bool b) = 0;

protected:
    // Nodes are owned and deleted as what they are, never through this interface.
    ~IStyleNode() = default;
};
