#pragma once

#include "kit/style/istyle_node.h"

class QWidget;

// A node of the kit's view tree as the flow layout sees it: a styled node
// that sits in a widget, lays itself out and places its widget. IView
// implements it. Main thread only.
class ILayoutNode : public IStyleNode {
public:
    ILayoutNode* subAt(qsizetype i) const override = 0;

    // Lays out the node and its children now.
    virtual void layout() = 0;
    // Applies the style's rect to the widget geometry and visibility.
    virtual void updateFrame() = 0;
    // True when the widget parent is not a kit node (no parent counts).
    virtual bool isRootView() const = 0;
    // True when the node has no kit children and wraps one content widget.
    virtual bool isPrimativeView() const = 0;
    // The wrapped content widget, or null.
    virtual QWidget* contentView() const = 0;
    // The widget parent: the host a root fills; null when there is none.
    virtual QWidget* hostWidget() const = 0;

protected:
    ~ILayoutNode() = default;
};
