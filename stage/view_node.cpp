#include "stage/view_node.h"

#include <cmath>

#include "engine/impl/sprite_node.h"
#include "stage/image_content.h"

namespace mosa {

ViewNode::ViewNode() : content_(std::make_unique<ImageContent>()) {
    addSubnode(content_.get());
}

orra::SpriteNode* ViewNode::content() const { return content_.get(); }

// The content goes first (it leaves this node's subnode list as it dies), then
// orra::Node's destructor detaches whatever else remains.
ViewNode::~ViewNode() = default;

float ViewNode::originWidth() const { return content_->width(); }
float ViewNode::originHeight() const { return content_->height(); }

float ViewNode::contentWidth() const { return content_->width() * content_->scale().x; }
float ViewNode::contentHeight() const { return content_->height() * content_->scale().y; }

float ViewNode::zoom() const {
    float w = content_->width();
    if (w == 0 || content_->height() == 0) return 1;
    return content_->scale().x * w / w;
}

orra::Frame ViewNode::frame() const {
    return orra::Frame(x() - width() * 0.5f, y() - height() * 0.5f, width(), height());
}

orra::Frame ViewNode::bounds() const {
    float hw = content_->width() * 0.5f, hh = content_->height() * 0.5f;
    const orra::Point3 corners[4] = {{-hw, -hh, 0}, {hw, -hh, 0}, {hw, hh, 0}, {-hw, hh, 0}};
    float x0 = NAN, y0 = NAN, x1 = NAN, y1 = NAN;
    for (const orra::Point3& c : corners) {
        orra::Point3 p = content_->convertPointToParent(c);
        x0 = std::fmin(x0, p.x);
        x1 = std::fmax(x1, p.x);
        y0 = std::fmin(y0, p.y);
        y1 = std::fmax(y1, p.y);
    }
    return orra::Frame(x0, y0, x1 - x0, y1 - y0);
}

float ViewNode::xLeft() const { return std::fmin(x() + bounds().left(), frame().left()); }
float ViewNode::xRight() const { return std::fmax(x() + bounds().right(), frame().right()); }

bool ViewNode::isContentScaled() const {
    float cw = content_->width(), ch = content_->height();
    orra::Vector3 s = content_->scale();
    return cw * s.x - cw > 1 || ch * s.y - ch > 1;
}

bool ViewNode::isContentOverflow() const {
    orra::Frame b = bounds();
    return width() - b.width < -1 || height() - b.height < -1;
}

bool ViewNode::isContentFill() const {
    orra::Frame b = bounds();
    return std::fabs(width() - b.width) < 1 || std::fabs(height() - b.height) < 1;
}

bool ViewNode::isContentCentered() const { return content_->x() == 0 && content_->y() == 0; }

void ViewNode::zoomAt(float zoom, const orra::Point3& p) {
    // A zero, negative or non-finite scale would leave the content's matrix
    // without a usable scale for good (every later scaleTo divides by it).
    if (!(zoom > 0) || !std::isfinite(zoom)) return;
    orra::Point3 q = content_->convertPointFromParent(p);
    content_->move(q.x, q.y, 0);
    content_->scaleTo(zoom);
    content_->move(-q.x, -q.y, 0);

    float cw = content_->width(), ch = content_->height();
    orra::Vector3 s = content_->scale();
    if (std::fabs(cw - cw * s.x) < 1 || std::fabs(ch - ch * s.y) < 1) content_->scaleTo(1);
}

void ViewNode::setContentToOrigin() { zoomAt(1, orra::Point3(0, 0, 0)); }
void ViewNode::setContentToFill() { fitContent(Fit::Fill); }
void ViewNode::setContentToBestSize() { fitContent(Fit::BestSize); }
void ViewNode::setContentToFullFill() { fitContent(Fit::FullFill); }

void ViewNode::fitContent(Fit fit) {
    // The bounding size at zoom 1 with the current rotation: a quarter-turned
    // image fits with its width and height swapped.
    orra::Frame b = bounds();
    float z0 = zoom();
    float bw = b.width / z0, bh = b.height / z0;
    if (bw == 0 || bh == 0) return;
    float w = width(), h = height();
    // An unsized frame has nothing to fit into.
    if (!(w > 0) || !(h > 0)) return;

    bool wider = w / h > bw / bh;
    float z = 1;
    switch (fit) {
        case Fit::Fill:
            z = wider ? h / bh : w / bw;
            break;
        case Fit::FullFill:
            z = wider ? w / bw : h / bh;
            break;
        case Fit::BestSize:
            z = wider ? std::fmin(bh, h) / bh : std::fmin(bw, w) / bw;
            break;
    }
    zoomAt(z, orra::Point3(0, 0, 0));
}

void ViewNode::resize(float w, float h) {
    if (w * h == 0) return;
    // An image that arrived while the frame had no size could not be fitted
    // then; it is fitted now, as on its first display.
    bool wasUnsized = width() * height() == 0;
    bool wasScaled = isContentScaled();
    bool wasOverflow = isContentOverflow();
    bool wasFill = isContentFill();
    width(w);
    height(h);

    // A sideways pan means the user placed the image; keep the zoom.
    if (content_->x() != 0) return;
    if (wasUnsized) {
        setContentToBestSize();
    } else if (isContentScaled()) {
        if (wasScaled && wasFill && !isContentFill()) setContentToFill();
    } else if ((!wasOverflow && isContentOverflow()) || (wasFill && !isContentFill())) {
        setContentToBestSize();
    }
}

}  // namespace mosa
