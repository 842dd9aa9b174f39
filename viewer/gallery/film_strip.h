#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "viewer/gallery/cell_set.h"
#include "viewer/gallery/gallery_host.h"
#include "viewer/gallery/thumb_cell.h"
#include "viewer/gallery/thumbnail_store.h"

namespace orra {
class Node;
class SpriteNode;
}  // namespace orra

// A row of thumbnails along the bottom of the image view, centred on the
// current image and gliding to the next one at every step. Drawn as nodes of
// the view's scene on a layer between the images and the grid; cells as the
// grid draws them, thumbnails from the same store. Only the cells across the
// window and a few beyond have nodes, however long the list. Main thread only.
class FilmStrip : public CellSet {
public:
    // The scene layer: above the images (0), below the grid (2).
    static constexpr int kLayer = 1;
    // The side of a cell and the room around it, in points.
    static constexpr float kCellPoints = 72;
    static constexpr float kGapPoints = 6;

    FilmStrip(GalleryHost* host, ThumbnailStore* store);
    ~FilmStrip() override;

    // Puts the strip on the scene, or takes all its nodes and textures off.
    void show();
    void hide();
    bool isShown() const { return root_ != nullptr; }
    // Fades the shown strip out (false) or in (true), keeping its nodes: in
    // full screen it comes and goes with the control bar.
    void reveal(bool revealed);
    bool isRevealed() const { return revealed_; }

    // The list and its current image (-1: none). Cheap when nothing changed;
    // a step glides the strip to the new image, a jump further than the
    // strip is wide goes there at once. Only the paths near current are read.
    void follow(const std::vector<std::string>& paths, int current);
    int current() const { return current_; }
    int count() const { return count_; }
    // The path of a cell near the current one; empty for others.
    std::string pathAt(int index) const;

    // Distance of the strip's bottom edge from the viewport's, in points.
    void bottom(float points);
    // The height of the strip, points.
    static float heightPoints() { return kCellPoints + 2 * kGapPoints; }

    // The cell under a point in view points (origin bottom left, y up); -1
    // for none.
    int indexAtViewPoint(double x, double y) const;

    // Advances the glide; true while the strip still moves.
    bool tick(double time);
    bool isMoving() const;
    void relayout();

    // For tests: where the centre of cell index is, in view points (origin
    // bottom left); false when it has no node.
    bool cellCentre(int index, double* x, double* y) const;

private:
    void delivered(const thumbs::ThumbnailQueue::Result& r) override;
    void updateCells();
    void dressCell(int index, ThumbCell& cell) override;
    int thumbPixels() const;
    float pitch() const;
    float cellSide() const;
    // Cells either side of the centre that the width holds, and a few more.
    int halfSpan() const;

    // The paths of the cells near the current one, by index.
    std::map<int, std::string> near_;
    int count_ = 0;
    int current_ = -1;
    float offset_ = 0;  // the index shown at the centre, gliding to current_
    double lastTick_ = -1;
    float bottomPoints_ = 0;
    bool revealed_ = true;

};
