/*
 * Keeps a scrolling grid of thumbnail cells on the host's scene. show builds the path index and
 * the root, relayout recomputes GridLayout from the host's size and density, and tick eases
 * scroll_ toward scrollTarget_, calling updateCells on each step. updateCells gives nodes only to
 * the rows inside the viewport plus kMarginRows, drops the rest through dropCellsOutside, and asks
 * the store for that range whenever it changes. Thumbnails come back through delivered, which
 * redresses the matching cell. Scene work is preceded by gridMakeContextCurrent, and a fading hide
 * keeps the nodes until tick sees the fade end.
 */
#include "viewer/gallery/gallery_grid.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <thread>
#include <unordered_set>

#include "engine/animate.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/impl/text_sprite.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "stage/image_to_sprite.h"
#include "thumbs/thumbnail_maker.h"

namespace {

// Rows of cells kept beyond the viewport above and below, so a scroll finds
// them ready.
constexpr int kMarginRows = 2;
// Room between a cell's edge and its thumbnail, where the selection shows.
constexpr float kInsetPoints = 5;
// Depth of the backdrop within the grid's layer, behind every cell.
constexpr float kBackdropZ = 2;

// Length of the opacity fade in and out; tick removes the nodes once the fade out's animation is
// gone.
constexpr double kFadeSeconds = 0.2;

const QColor kBackdrop(28, 28, 30);

}  // namespace

GalleryGrid::GalleryGrid(Host* host, ThumbnailStore* store) : CellSet(host, store) {}

GalleryGrid::~GalleryGrid() { hide(); }

int GalleryGrid::thumbPixels() const {
    // The thumbnail box is the cell minus the inset on both sides, with the inset in device
    // pixels: a cell of 256 at ratio 2 gives 256 - 2*5*2 = 236. It never goes below 16, so very
    // small cells still ask for a usable thumbnail.
    return std::max(16, static_cast<int>(std::lround(layout_.cell - 2 * kInsetPoints * host_->gridPixelRatio())));
}

void GalleryGrid::show(const std::vector<std::string>& paths, int selected) {
    // The path-to-index map is rebuilt only when the list differs; with duplicate paths, emplace
    // keeps the first index.
    if (paths_ != paths) {
        paths_ = paths;
        indexOf_.clear();
        for (int i = 0; i < count(); ++i) indexOf_.emplace(paths_[i], i);
    }
    // Without a scene nothing is drawn, but the paths are kept for count and pathAt.
    if (!host_->gridScene()) return;
    host_->gridMakeContextCurrent();
    if (leaving_) {
        // Back before the fade out ended: fade in again from where it stands.
        leaving_ = false;
        // Dropping the running fade out keeps it from fighting the new fade in.
        root_->removeAllAnimations();
        root_->runAnimation(orra::Animate::opacity(1, kFadeSeconds));
    }
    // The grid fades in over the image.
    if (!root_ && addRoot(kLayer, kBackdrop)) root_->runAnimation(orra::Animate::opacity(1, kFadeSeconds));
    shown_ = true;
    hovered_ = -1;
    // Resetting requested_ makes updateCells send a fresh request even when the range is
    // unchanged.
    requested_ = {0, 0};
    relayout();
    // An out-of-range or -1 selection lands on 0 or the last cell; with an empty list it becomes
    // 0.
    selected_ = std::clamp(selected, 0, std::max(0, count() - 1));
    // Opens with the selection's row in the middle.
    if (count() > 0)
        scroll_ = scrollTarget_ =
            layout_.clampScroll(layout_.cellY(selected_) + layout_.cell / 2 - layout_.height / 2);
    // A negative lastTick_ makes the next tick assume one 60 Hz frame rather than the time since
    // the grid was last shown.
    lastTick_ = -1;
    updateCells();
    host_->gridNeedsFrames();
}

void GalleryGrid::hide(bool fade) {
    // With nothing on the scene only the flag changes, and no cancelling request goes to the
    // store.
    if (!root_ && cells_.empty()) {
        shown_ = false;
        return;
    }
    // Size 0 with an empty list withdraws every pending request of this client.
    store_->want(client_, 0, {});
    // With a fade, shown_ turns false at once so input stops, but the nodes stay until tick sees
    // the animation end.
    if (fade && root_) {
        shown_ = false;
        leaving_ = true;
        hovered_ = -1;
        root_->removeAllAnimations();
        root_->runAnimation(orra::Animate::opacity(0, kFadeSeconds));
        host_->gridNeedsFrames();
        return;
    }
    leaving_ = false;
    removeRoot();
    shown_ = false;
}

void GalleryGrid::clearCells() { cells_.clear(); }

void GalleryGrid::relayout() {
    const double ratio = host_->gridPixelRatio();
    layout_.width = host_->gridWidth();
    layout_.height = host_->gridHeight();
    // Cell side in device pixels: step 1 (128 points) at ratio 2 gives 256.
    layout_.cell = static_cast<float>(GridLayout::kCellSizes[cellStep_] * ratio);
    layout_.gap = static_cast<float>(8 * ratio);
    layout_.count = count();
    if (backdrop_) {
        backdrop_->size(layout_.width, layout_.height, 0);
        backdrop_->position(0, 0, kBackdropZ);
    }
    // Both positions are clamped again, since fewer rows or a taller viewport lower maxScroll.
    scroll_ = layout_.clampScroll(scroll_);
    scrollTarget_ = layout_.clampScroll(scrollTarget_);
    // Cells are laid out again only while shown; requested_ is reset so the store hears the new
    // thumbnail size.
    if (shown_) {
        requested_ = {0, 0};
        updateCells();
    }
}

void GalleryGrid::select(int index) {
    if (count() == 0) return;
    index = std::clamp(index, 0, count() - 1);
    const int old = selected_;
    selected_ = index;
    // Only the target moves, so tick eases toward the selection.
    scrollTarget_ = layout_.scrollToShow(index, scrollTarget_);
    // Only the old and new cells change their look, and only if they have nodes now.
    for (int i : {old, index}) {
        auto it = cells_.find(i);
        if (it != cells_.end()) dressCell(i, *it->second);
    }
    host_->gridNeedsFrames();
}

bool GalleryGrid::navigate(int key) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            select(moveSelection(selected_, count(), layout_.columns(), layout_.pageRows(), key));
            return true;
        default:
            return false;
    }
}

void GalleryGrid::cellSizeStep(int step) {
    step = std::clamp(step, 0, GridLayout::kCellSizeCount - 1);
    if (step == cellStep_) return;
    cellStep_ = step;
    if (!shown_) return;
    host_->gridMakeContextCurrent();
    // dress keeps an existing thumbnail node, so cells are recreated in order to take thumbnails
    // of the new size.
    clearCells();
    relayout();
    // Centres the selection's row again, as show does.
    scroll_ = scrollTarget_ =
        layout_.clampScroll(layout_.cellY(selected_) + layout_.cell / 2 - layout_.height / 2);
    requested_ = {0, 0};
    updateCells();
    host_->gridNeedsFrames();
}

void GalleryGrid::scrollBy(double points, bool smooth) {
    if (!shown_) return;
    // Points become device pixels; the target is clamped so repeated scrolls past an end do not
    // pile up.
    scrollTarget_ = layout_.clampScroll(scrollTarget_ + static_cast<float>(points * host_->gridPixelRatio()));
    // With smooth false the shown scroll jumps to the target at once; otherwise tick eases toward
    // it.
    if (!smooth) {
        scroll_ = scrollTarget_;
        updateCells();
    }
    host_->gridNeedsFrames();
}

bool GalleryGrid::cellPlace(int index, float* x, float* y, float* box) const {
    if (!shown_ || index < 0 || index >= count()) return false;
    // Uses scrollTarget_ rather than scroll_, so this is where the cell settles; the scene's
    // origin is the viewport's centre with y up.
    const float half = layout_.cell / 2;
    *x = -layout_.width / 2 + layout_.cellX(index) + half;
    *y = layout_.height / 2 - (layout_.cellY(index) - scrollTarget_) - half;
    *box = static_cast<float>(thumbPixels());
    return true;
}

int GalleryGrid::indexAtViewPoint(double x, double y) const {
    if (!shown_) return -1;
    const double ratio = host_->gridPixelRatio();
    // View points have y up from the bottom; they become device pixels flipped to y down from the
    // top. Height 1000, y of 100 points at ratio 2 gives 1000 - 200 = 800.
    return layout_.indexAt(static_cast<float>(x * ratio), layout_.height - static_cast<float>(y * ratio), scroll_);
}

bool GalleryGrid::isMoving() const {
    // Fading out counts as moving, so the frame loop keeps running until tick removes the nodes.
    return leaving_ || (shown_ && (std::fabs(scrollTarget_ - scroll_) > 0.5f || (root_ && root_->hasAnimations())));
}

bool GalleryGrid::tick(double time) {
    // Faded out: the nodes leave now, before the frame draws.
    if (leaving_ && root_ && !root_->hasAnimations()) hide(false);
    if (!shown_) return isMoving();
    // Later gaps are clamped to 0...0.1 s, so a stall does not make the scroll jump.
    const double dt = lastTick_ < 0 ? 1.0 / 60 : std::clamp(time - lastTick_, 0.0, 0.1);
    lastTick_ = time;
    if (std::fabs(scrollTarget_ - scroll_) > 0.5f) {
        // Exponential easing: quick to start, gentle to stop, whatever the frame rate.
        scroll_ += (scrollTarget_ - scroll_) * static_cast<float>(1 - std::exp(-dt * 14));
        // Snapping the last half pixel lets isMoving turn false and the loop stop.
        if (std::fabs(scrollTarget_ - scroll_) <= 0.5f) scroll_ = scrollTarget_;
        updateCells();
    }
    return isMoving();
}

void GalleryGrid::updateCells() {
    if (!root_) return;
    const auto [first, end] = layout_.visibleRange(scroll_, kMarginRows);
    dropCellsOutside(first, end);
    for (int i = first; i < end; ++i) {
        // operator[] inserts an empty slot for a new index, filled just below.
        auto& cell = cells_[i];
        if (!cell) {
            cell = std::make_unique<Cell>();
            root_->addSubnode(cell->node.get());
            dressCell(i, *cell);
        }
        // Placed on every pass, since the scroll moves every cell.
        placeCell(i, *cell);
    }
    // The store is asked again only when the range changes, not on every eased frame.
    if (std::make_pair(first, end) != requested_) {
        requested_ = {first, end};
        requestVisible(first, end);
    }
}

void GalleryGrid::placeCell(int index, Cell& cell) {
    const float half = layout_.cell / 2;
    const float x = -layout_.width / 2 + layout_.cellX(index) + half;
    // Content y grows down, while scene y grows up from the centre, so scroll is subtracted and
    // the result flipped.
    const float y = layout_.height / 2 - (layout_.cellY(index) - scroll_) - half;
    cell.node->size(layout_.cell, layout_.cell, 0);
    cell.node->position(x, y, 0);
}

void GalleryGrid::dressCell(int index, Cell& cell) {
    Cell::Look look;
    look.side = layout_.cell;
    look.ratio = static_cast<float>(host_->gridPixelRatio());
    look.thumbPixels = thumbPixels();
    look.selected = index == selected_;
    look.hovered = index == hovered_;
    look.nameShown = true;
    look.path = paths_[index];
    look.image = store_->image(look.path, look.thumbPixels);
    look.failed = store_->failed(look.path);
    cell.dress(look);
}

void GalleryGrid::requestVisible(int first, int end) {
    // The middle is taken from the cells truly on screen, without the margin rows.
    const auto [onFirst, onEnd] = layout_.visibleRange(scroll_, 0);
    const int middle = (onFirst + onEnd) / 2;
    std::vector<std::pair<std::string, int>> wanted;
    wanted.reserve(static_cast<size_t>(std::max(0, end - first)));
    // Cells on screen first, from the middle out; the margin after them.
    for (int i = first; i < end; ++i) {
        const bool onScreen = i >= onFirst && i < onEnd;
        // Priority is the distance from the middle, plus 1<<20 for margin cells so that every
        // on-screen cell ranks first. With middle 20, on-screen cell 23 gets 3 and margin cell 5
        // gets 1048591.
        wanted.emplace_back(paths_[i], (onScreen ? 0 : 1 << 20) + std::abs(i - middle));
    }
    store_->want(client_, thumbPixels(), wanted);
}

void GalleryGrid::delivered(const thumbs::ThumbnailQueue::Result& r) {
    // A result at another size is stale, e.g. from before a cell size change; failures pass at any
    // size.
    if (!shown_ || (!r.failed && r.pixels != thumbPixels())) return;
    auto index = indexOf_.find(r.path);
    // Paths outside the list, or without a node now, are ignored; such a cell dresses from the
    // store when it is created.
    if (index == indexOf_.end()) return;
    auto it = cells_.find(index->second);
    if (it == cells_.end()) return;
    host_->gridMakeContextCurrent();
    dressCell(index->second, *it->second);
    host_->gridNeedsFrames();
}
