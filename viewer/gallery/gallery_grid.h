#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "viewer/gallery/cell_set.h"
#include "viewer/gallery/gallery_host.h"
#include "viewer/gallery/grid_layout.h"
#include "viewer/gallery/thumb_cell.h"
#include "viewer/gallery/thumbnail_store.h"

namespace orra {
class Node;
class Scene;
class SpriteNode;
}  // namespace orra

// The thumbnail grid of the whole list, drawn as nodes of the view's scene on
// a layer of its own above the images. Only the cells on screen and a few
// rows around them have nodes and textures; thumbnails arrive from the
// window's thumbnail store (visible cells first, the rest cancelled as they
// scroll away). Main thread only.
class GalleryGrid : public CellSet {
public:
    using Host = GalleryHost;

    // The scene layer the grid draws on, above the images (layer 0).
    static constexpr int kLayer = 2;
    // Thumbnails come from store, which outlives the grid.
    GalleryGrid(Host* host, ThumbnailStore* store);
    ~GalleryGrid() override;

    // Shows the grid of paths with selected selected and in view.
    void show(const std::vector<std::string>& paths, int selected);
    // Takes every node and texture of the grid off the scene; with fade,
    // once it has faded out (it takes no input from now on).
    void hide(bool fade = false);
    bool isShown() const { return shown_; }

    int count() const { return static_cast<int>(paths_.size()); }
    const std::vector<std::string>& paths() const { return paths_; }
    // The path of cell index; empty outside the list.
    std::string pathAt(int index) const {
        return index >= 0 && index < count() ? paths_[static_cast<size_t>(index)] : std::string();
    }
    int selected() const { return selected_; }
    // Selects index (clamped) and scrolls it into view.
    void select(int index);
    // A navigation key (arrows, Page Up/Down, Home, End): true when it was one.
    bool navigate(int key);

    // The cell size step (0...GridLayout::kCellSizeCount - 1), kept in view of
    // the selection; the preference is the caller's.
    int cellSizeStep() const { return cellStep_; }
    void cellSizeStep(int step);

    // Scrolls by points (positive: down the list) with an easing; smooth
    // touchpad deltas pass straight through.
    void scrollBy(double points, bool smooth);
    // Where cell index is (or will be once the scroll settles): its centre in
    // scene coordinates and the side of the box its thumbnail fits in. False
    // while the grid is not shown or index is outside the list.
    bool cellPlace(int index, float* x, float* y, float* box) const;
    // The cell under a position in the view's points (origin bottom left, y
    // up, as the view reports them); -1 for none.
    int indexAtViewPoint(double x, double y) const;

    // Advances the scroll's easing and lays out the cells; true while it still moves.
    bool tick(double time);
    bool isMoving() const;
    // The viewport changed size.
    void relayout();

    const GridLayout& layout() const { return layout_; }
    float scroll() const { return scroll_; }

private:
    using Cell = ThumbCell;
    void delivered(const thumbs::ThumbnailQueue::Result& r) override;
    void updateCells();
    void placeCell(int index, Cell& cell);
    void dressCell(int index, Cell& cell) override;
    void requestVisible(int first, int end);
    int thumbPixels() const;
    void clearCells();

    bool shown_ = false;
    bool leaving_ = false;  // fading out, its nodes still on the scene
    std::vector<std::string> paths_;
    std::unordered_map<std::string, int> indexOf_;
    int selected_ = -1;
    int cellStep_ = GridLayout::kDefaultCellSize;
    GridLayout layout_;
    float scroll_ = 0;        // shown
    float scrollTarget_ = 0;  // where the easing goes
    double lastTick_ = -1;
    std::pair<int, int> requested_{0, 0};

};
