#pragma once

#include <QColor>
#include <QImage>
#include <memory>
#include <string>

namespace orra {
class Node;
class SpriteNode;
}  // namespace orra

// One thumbnail as scene nodes, as the grid and the filmstrip both draw it: a
// square cell with the image fitted in the middle, a frame for the selection
// or a veil under the pointer, the file's name on a dark strip along the
// bottom, and a mark for a file that could not be read. Main thread only; the
// GL context must be current while nodes come and go.
struct ThumbCell {
    ThumbCell();
    ~ThumbCell();
    ThumbCell(const ThumbCell&) = delete;
    ThumbCell& operator=(const ThumbCell&) = delete;

    // What the cell shows.
    struct Look {
        float side = 0;          // of the cell, scene units
        float ratio = 1;         // scene units per point
        int thumbPixels = 0;     // the box the thumbnail is fitted to
        bool selected = false;
        bool hovered = false;
        bool nameShown = false;  // the name on selection or hover
        const QImage* image = nullptr;  // the thumbnail, when it has arrived
        bool failed = false;
        std::string path;
    };
    // Brings the nodes in line with look. The thumbnail's sprite is made once,
    // the first time an image is given.
    void dress(const Look& look);
    bool showsThumbnail() const;
    bool showsFailure() const { return mark != nullptr; }

    // The file the cell shows, and whether it was last dressed as selected.
    std::string path;
    bool selected = false;

    // Subnodes are destroyed before node: each leaves its parent as it goes.
    std::unique_ptr<orra::Node> node;
    std::unique_ptr<orra::SpriteNode> frame;
    std::unique_ptr<orra::SpriteNode> thumb;
    std::unique_ptr<orra::SpriteNode> strip;
    std::unique_ptr<orra::SpriteNode> label;
    std::unique_ptr<orra::SpriteNode> mark;
};

// A rectangle of one colour: a 1 x 1 sprite stretched to the node's size.
orra::SpriteNode* solidNode(QColor color);
