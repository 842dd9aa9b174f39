#pragma once

#include <memory>

#include "engine/frame.h"
#include "engine/node.h"

namespace orra {
class SpriteNode;
}

namespace mosa {

class ImageContent;

// Kind tag of a view node; only the plain image node exists.
enum ViewNodeType : int { ViewNodeTypeImage = 0 };

// The scene node that frames one image. Its own size is the frame (the
// viewport's size, centred on the node's position); its one subnode, the
// content, draws the image. The content's scale is the zoom, its position the
// pan offset from the frame's centre and its rotation the image's rotation.
// The node is moved by slides and layout; the content is zoomed, panned and
// rotated inside it. The content is not clipped to the frame.
//
// Main thread (or whichever thread renders the node's scene). Deleting the
// node deletes the content and its sprite, so a GL context must be current
// when the content holds textures.
class ViewNode : public orra::Node {
public:
    ViewNode();
    ~ViewNode() override;
    ViewNode(const ViewNode&) = delete;
    ViewNode& operator=(const ViewNode&) = delete;

    // Whether an animated image plays when this node becomes current.
    bool autoplay() const { return autoplay_; }
    void autoplay(bool on) { autoplay_ = on; }
    ViewNodeType type() const { return type_; }
    void type(ViewNodeType t) { type_ = t; }
    // The image node; owned by this node, never null.
    orra::SpriteNode* content() const;
    // The same node, with the checker it may draw behind transparent pixels.
    ImageContent* imageContent() const { return content_.get(); }

    // The image's pixel size.
    float originWidth() const;
    float originHeight() const;
    // The displayed size, ignoring rotation.
    float contentWidth() const;
    float contentHeight() const;
    // The content's x scale; 1 while the image size is unknown.
    float zoom() const;

    // The frame in the parent's coordinates.
    orra::Frame frame() const;
    // The displayed image's bounding box in this node's coordinates.
    orra::Frame bounds() const;
    // The left- and rightmost points of the frame and the image together, in
    // the parent's coordinates.
    float xLeft() const;
    float xRight() const;

    // Shown more than one unit larger than the pixel size.
    bool isContentScaled() const;
    // Reaching beyond the frame by more than one unit in either direction.
    bool isContentOverflow() const;
    // Touching the frame's size, within one unit, in at least one direction.
    bool isContentFill() const;
    // The content sits exactly at the frame's centre.
    bool isContentCentered() const;

    // Sets the zoom, keeping the image point under p (node coordinates) in
    // place. A zoom within one unit of the pixel size snaps to exactly 1.
    void zoomAt(float zoom, const orra::Point3& p);
    void zoom(float zoom) { zoomAt(zoom, orra::Point3(0, 0, 0)); }
    // Pixel size, whole image touching the frame (may enlarge), the same but
    // never enlarged, and covering the whole frame. All zoom about the frame's
    // centre and keep the pan offset (scaled); none does anything while the
    // image size is unknown.
    void setContentToOrigin();
    void setContentToFill();
    void setContentToBestSize();
    void setContentToFullFill();

    // Sets the frame size; a fitted image stays fitted, an image that starts
    // to overflow is brought back to best size, and a zoom the user chose is
    // kept; an image that came while the frame had no size is fitted to best
    // size. A zero width or height changes nothing.
    void resize(float width, float height);

private:
    // Applies one of the three fits; nothing while the image has no size.
    enum class Fit { Fill, FullFill, BestSize };
    void fitContent(Fit fit);

    bool autoplay_ = true;
    ViewNodeType type_ = ViewNodeTypeImage;
    std::unique_ptr<ImageContent> content_;
};

}  // namespace mosa
