/*
 * Arranges a view's children in flow order: left to right along lines, with left, right and
 * centred floats and clearing. Each pass starts from reset(), places every child with place(), and
 * then sizes the parent from the extent of its content. The free span of the current line runs
 * from x_ to x2_, starting at y_. leftPoints_ and rightPoints_ are stacks holding, for each placed
 * box, the x where its span began and its bottom edge. newLine() pops these points to move down
 * past the box that ends first and to widen the span again.
 */
#include "kit/layout/iflow_layout.h"

#include <QRectF>
#include <QWidget>
#include <algorithm>

#include "kit/base/iplex_util.h"
#include "kit/style/istyle.h"

std::unique_ptr<IFlowLayout> IFlowLayout::layoutWithView(ILayoutNode* view) {
    auto l = std::make_unique<IFlowLayout>();
    l->view_ = view;
    l->style_ = view ? view->style() : nullptr;
    return l;
}

void IFlowLayout::layout() {
    if (!view_ || !style_) return;
    // The root's position comes from its own left/top plus margin, and its size from the host
    // widget, or 0×0 without one.
    if (view_->isRootView()) {
        // A root always fills its host.
        style_->x(style_->left() + style_->margin().left);
        style_->y(style_->top() + style_->margin().top);
        const QWidget* host = view_->hostWidget();
        style_->setSize(host ? QSizeF(host->size()) : QSizeF(0, 0));
    }
    // A primitive view has no flow. Its content view fills the box inside the border and padding.
    if (view_->isPrimativeView()) {
        const IEdges b = style_->borderEdge();
        const IEdges& p = style_->padding();
        const QRectF content(float(b.left + p.left), float(b.top + p.top), style_->innerWidth(),
                             style_->innerHeight());
        // Covers the fractional box so measured text never re-wraps narrower.
        view_->contentView()->setGeometry(IPlexUtil::widgetRect(content));
        return;
    }
    if (style_->resizeHeight()) style_->h(0);
    layout_once();
    bool aligned = false;
    for (qsizetype i = 0, n = view_->subCount(); i < n && !aligned; ++i)
        aligned = view_->subAt(i)->style()->valignType() != IStyle::VAlignTop;
    // Middle and bottom alignment use the height the first pass computed, so a second pass places
    // those children against the final height.
    if (aligned) layout_once();
}

void IFlowLayout::reset() {
    x_ = 0;
    y_ = 0;
    w_ = style_->innerWidth();
    h_ = style_->innerHeight();
    // Coordinates are inside the padding box; layout_once() adds the border and padding offsets
    // afterwards.
    x2_ = w_;
    y2_ = h_;
    contentWidth_ = 0;
    contentHeight_ = 0;
    leftPoints_.clear();
    rightPoints_.clear();
}

void IFlowLayout::layout_once() {
    reset();
    const IEdges b = style_->borderEdge();
    const IEdges& p = style_->padding();
    // Copy: a child's layout must not invalidate the iteration.
    std::vector<ILayoutNode*> subs;
    subs.reserve(size_t(view_->subCount()));
    for (qsizetype i = 0, n = view_->subCount(); i < n; ++i) subs.push_back(view_->subAt(i));
    for (ILayoutNode* child : subs) {
        IStyle* s = child->style();
        // Read before place(), because place() never calls layout() on a fixed-size child.
        const bool laidOut = !s->resizeNone();
        const bool placed = place(child);
        // Children that take no space keep their frame; offsetting them again
        // on every pass would push them further out each time.
        if (placed) {
            s->x(s->x() + b.left + p.left);
            s->y(s->y() + b.top + p.top);
        }
        child->updateFrame();
        // A child of fixed size was not laid out while placed; its own
        // children must still be arranged before it is drawn.
        if (placed && !laidOut) child->layout();
    }
    // Content extents exclude the border and padding, so they are added here before the parent is
    // resized.
    contentWidth_ += b.left + b.right + p.left + p.right;
    contentHeight_ += b.top + b.bottom + p.top + p.bottom;
    if (style_->resizeWidth()) {
        style_->w(contentWidth_);
        // With an aspect ratio, the width follows the height and the height follows the width,
        // overriding the content size.
        if (style_->aspectRatio() > 0) style_->w(style_->h() * style_->aspectRatio());
    }
    if (style_->resizeHeight()) {
        style_->h(contentHeight_);
        if (style_->aspectRatio() > 0) style_->h(style_->w() / style_->aspectRatio());
    }
}

bool IFlowLayout::place(ILayoutNode* child) {
    IStyle* s = child->style();
    // A hidden child is not placed, takes no space and does not count toward the content size.
    if (s->hidden()) return false;
    if (s->clearLeft())
        while (!leftPoints_.empty()) newLine(IStyle::FloatLeft);
    if (s->clearRight())
        while (!rightPoints_.empty()) newLine(IStyle::FloatRight);

    const IEdges& m = s->margin();
    // A ratio is a fraction of the span still free. For example, at x_ 20 and x2_ 100, 0.5 with
    // margins of 5 each gives w = 30.
    if (s->ratioWidth() > 0) s->w((x2_ - x_) * s->ratioWidth() - m.left - m.right);
    if (s->ratioHeight() > 0) s->h((y2_ - y_) * s->ratioHeight() - m.top - m.bottom);

    // Each try either places the child or ends a line, which pops one point,
    // so the loop ends after at most as many tries as there are points.
    for (;;) {
        if (!s->resizeNone()) {
            if (s->resizeWidth()) s->w((x2_ - x_) - m.left - m.right);
            if (s->w() > 0) {
                child->layout();
                // A child whose layout sets its width to 0 is treated as not placed.
                if (s->w() == 0) return false;
            }
        }
        // On an empty line the child is placed even if it does not fit.
        if (leftPoints_.empty() && rightPoints_.empty()) break;
        const double ow = s->outerWidth();
        if (s->w() > 0 && x_ + ow <= x2_) break;
        newLine(s->floatType());
    }

    const double ow = s->outerWidth();
    const double oh = s->outerHeight();
    double t = y_;
    if (s->valignType() == IStyle::VAlignBottom)
        t = std::max(y_, y2_ - oh);
    else if (s->valignType() == IStyle::VAlignMiddle)
        t = std::max(y_, y_ + (y2_ - y_ - oh) * 0.5);

    double x0;
    if (s->floatCenter()) {
        x0 = x_ + (x2_ - x_ - ow) * 0.5;
        leftPoints_.emplace_back(x0, t + oh);
        // A centred child takes the rest of the line, so the check below starts a new line.
        x_ = x2_;
    } else if (s->floatRight()) {
        x0 = x2_ - ow;
        rightPoints_.emplace_back(x0, t + oh);
        // A right float narrows the span from the right.
        x2_ -= ow;
    } else {
        x0 = x_;
        leftPoints_.emplace_back(x_, t + oh);
        x_ += ow;
    }
    s->x(x0 + m.left);
    s->y(t + m.top);

    if (s->floatLeft() && s->clearRight()) x_ = x2_;
    if (s->floatRight() && s->clearLeft()) x_ = x2_;
    // For example, with w_ 100, a left box of width 40 and height 20 leaves x_ at 40. A box of
    // width 70 then does not fit, so newLine() pops (0, 20), setting y_ to 20 and x_ to 0.
    if (x_ >= x2_) newLine(s->floatType());

    contentWidth_ = std::max(contentWidth_, x0 + ow);
    contentHeight_ = std::max(contentHeight_, t + oh);
    return true;
}

void IFlowLayout::newLine(int32_t floatType) {
    const bool hasL = !leftPoints_.empty();
    const bool hasR = !rightPoints_.empty();
    if (!hasL && !hasR) {
        x_ = 0;
        x2_ = w_;
        return;
    }
    bool takeLeft;
    if (hasL && hasR) {
        const double lb = leftPoints_.back().y();
        const double rb = rightPoints_.back().y();
        // The stack whose last box ends higher is popped first. On a tie the left one is popped
        // only when a left float is being placed.
        takeLeft = lb < rb || (lb == rb && floatType == IStyle::FloatLeft);
    } else {
        takeLeft = hasL;
    }
    const QPointF p = takeLeft ? leftPoints_.back() : rightPoints_.back();
    // y_ never moves up. Restoring the popped box's x reopens the column under that box.
    y_ = std::max(y_, p.y());
    if (takeLeft) {
        x_ = p.x();
        leftPoints_.pop_back();
    } else {
        x2_ = p.x();
        rightPoints_.pop_back();
    }
    // Every other box that ends at or above the new line top no longer blocks the span.
    while (!leftPoints_.empty() && leftPoints_.back().y() <= y_) {
        x_ = leftPoints_.back().x();
        leftPoints_.pop_back();
    }
    while (!rightPoints_.empty() && rightPoints_.back().y() <= y_) {
        x2_ = rightPoints_.back().x();
        rightPoints_.pop_back();
    }
    if (leftPoints_.empty()) x_ = 0;
    // A parent that sizes its width from its content lets the right edge reach as far as the
    // content already placed.
    if (rightPoints_.empty()) x2_ = style_->resizeWidth() ? std::max(contentWidth_, w_) : w_;
}
