#pragma once

#include <QColor>
#include <map>
#include <memory>

#include "viewer/gallery/gallery_host.h"
#include "viewer/gallery/thumb_cell.h"
#include "viewer/gallery/thumbnail_store.h"

// What the grid and the filmstrip have in common: cells on the scene by their
// index in the list, fed by the window's thumbnail store, one of them under
// the pointer. Main thread only.
class CellSet {
public:
    CellSet(const CellSet&) = delete;
    CellSet& operator=(const CellSet&) = delete;

    // The pointer is over this cell (-1: none): its name shows.
    void hover(int index);

    // For tests: whether cell index shows its thumbnail or its failure mark.
    bool cellShowsThumbnail(int index) const;
    bool cellShowsFailure(int index) const;
    // Cells that have nodes now: those on screen and a few around them.
    int cellCount() const { return static_cast<int>(cells_.size()); }

protected:
    CellSet(GalleryHost* host, ThumbnailStore* store);
    virtual ~CellSet();
    // A thumbnail or a failure arrived from the store.
    virtual void delivered(const thumbs::ThumbnailQueue::Result& r) = 0;
    // Brings cell index in line with what it shows now.
    virtual void dressCell(int index, ThumbCell& cell) = 0;
    // Takes the cells outside [first, end) off the scene.
    void dropCellsOutside(int first, int end);
    // Puts a root node with a backdrop of colour on scene layer layer,
    // transparent to fade in; false without a scene.
    bool addRoot(int layer, QColor backdrop);
    // Takes the root, its backdrop and every cell off the scene.
    void removeRoot();

    GalleryHost* host_;
    ThumbnailStore* store_;
    int client_ = 0;  // in the store
    int hovered_ = -1;
    std::unique_ptr<orra::Node> root_;
    std::unique_ptr<orra::SpriteNode> backdrop_;
    std::map<int, std::unique_ptr<ThumbCell>> cells_;
};
