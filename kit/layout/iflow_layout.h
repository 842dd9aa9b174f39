#pragma once

#include <QPointF>
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/layout/ilayout_node.h"

class IStyle;

// Positions the kit children of one view inside that view's content box and,
// when the view's width or height is automatic, sizes the view to its content.
//
// Children flow like floated blocks: left (default), right or centred on the
// current line. A child that does not fit in the free band [x, x2) ends the
// line; the new line starts below the shortest item still occupying the band
// (the point lists act as stacks, one per side). Percent sizes are fractions
// of the band free when the child is placed. y grows downwards.
//
// Reads and writes only IStyle fields of the container and its children, and
// sees the views as ILayoutNode. The view owns its layouter; view() and
// style() are back pointers. Main thread only.
class IFlowLayout {
public:
    static std::unique_ptr<IFlowLayout> layoutWithView(ILayoutNode* view);

    // The full layout of the container: a root fills its host, a primitive
    // view stretches its content widget over the content box, any other view
    // runs one pass, and a second one when a child aligns to bottom or middle.
    void layout();
    // One pass over the children.
    void layout_once();
    // Places one child; false when it takes no space (hidden, or an automatic
    // size that measured 0 wide).
    bool place(ILayoutNode* child);
    // Ends the current line; floatType is that of the item that asked for it.
    void newLine(int32_t floatType);
    // Starts a pass.
    void reset();

    IStyle* style() const { return style_; }
    void style(IStyle* s) { style_ = s; }
    ILayoutNode* view() const { return view_; }
    void view(ILayoutNode* v) { view_ = v; }
    double x() const { return x_; }
    void x(double v) { x_ = v; }
    double y() const { return y_; }
    void y(double v) { y_ = v; }
    double w() const { return w_; }
    void w(double v) { w_ = v; }
    double h() const { return h_; }
    void h(double v) { h_ = v; }
    double x2() const { return x2_; }
    double y2() const { return y2_; }
    double contentWidth() const { return contentWidth_; }
    void contentWidth(double v) { contentWidth_ = v; }
    double contentHeight() const { return contentHeight_; }
    void contentHeight(double v) { contentHeight_ = v; }
    // (left outer edge, bottom outer edge) of the items still beside the line.
    const std::vector<QPointF>& leftPoints() const { return leftPoints_; }
    const std::vector<QPointF>& rightPoints() const { return rightPoints_; }

private:
    double x2_ = 0;
    double y2_ = 0;
    std::vector<QPointF> leftPoints_;
    std::vector<QPointF> rightPoints_;
    IStyle* style_ = nullptr;
    ILayoutNode* view_ = nullptr;
    double x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    double contentWidth_ = 0, contentHeight_ = 0;
};
