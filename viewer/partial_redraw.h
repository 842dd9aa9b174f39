#pragma once

#include <QRect>
#include <QSize>
#include <vector>

namespace orra {
class Node;
class Scene;
class SpriteNode;
}  // namespace orra

// Decides when a frame may redraw only the pixels of one animated image. The
// view's framebuffer keeps its pixels between frames; while an animation plays
// and nothing else in the scene differs from the frame drawn last (no node
// moved, resized, faded, changed its image or animates, same camera, background
// and framebuffer size), the pixels outside the image's rectangle stay as they
// are and only that rectangle is drawn anew.
//
// Main thread; reads node state only and makes no GL call.
class PartialRedraw {
public:
    // The pixels of the framebuffer (origin bottom left) to draw for the next
    // frame, in which content shows another frame of its animation; an empty
    // rect when the whole framebuffer must be drawn. content may be null.
    QRect part(const orra::Scene& scene, const orra::SpriteNode* content, QSize framebuffer) const;
    // Records what the frame just drawn (whole or in part) shows.
    void drawn(const orra::Scene& scene, const orra::SpriteNode* content, QSize framebuffer);
    // The framebuffer's pixels are gone (new framebuffer, new scene): the next
    // frame is drawn whole.
    void invalidate() { drawn_.clear(); }

    // The pixels that content's image covers, rounded outwards with a margin of
    // one pixel for filtering; empty when it is not in front of the eye.
    static QRect pixelsOf(const orra::Scene& scene, const orra::SpriteNode* content,
                          QSize framebuffer);

private:
    // Everything the drawn picture depends on, the content's frame number aside.
    static std::vector<double> state(const orra::Scene& scene, const orra::SpriteNode* content,
                                     QSize framebuffer);
    static void addNode(std::vector<double>& out, const orra::Node* n,
                        const orra::SpriteNode* content);

    std::vector<double> drawn_;
    QRect drawnPixels_;
};
