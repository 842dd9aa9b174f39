#include "viewer/gallery/film_strip.h"

#include <algorithm>
#include <cmath>

#include "engine/animate.h"
#include "engine/impl/sprite_node.h"
#include "engine/node.h"
#include "engine/scene.h"

namespace {

// Room between a cell's edge and its thumbnail, where the current one's frame shows.
constexpr float kInsetPoints = 4;
// Cells made beyond each edge of the window, so a step finds them ready.
constexpr int kMarginCells = 2;
// The backdrop lies behind the cells.
constexpr float kBackdropZ = 2;
constexpr double kFadeSeconds = 0.2;
// How fast the strip glides to a new current image (per second, exponential).
constexpr double kGlideRate = 14;

}  // namespace

FilmStrip::FilmStrip(GalleryHost* host, ThumbnailStore* store) : CellSet(host, store) {}

FilmStrip::~FilmStrip() { hide(); }

float FilmStrip::cellSide() const { return static_cast<float>(kCellPoints * host_->gridPixelRatio()); }

float FilmStrip::pitch() const { return static_cast<float>((kCellPoints + kGapPoints) * host_->gridPixelRatio()); }

int FilmStrip::thumbPixels() const {
    return std::max(16, static_cast<int>(std::lround(cellSide() - 2 * kInsetPoints * host_->gridPixelRatio())));
}

int FilmStrip::halfSpan() const {
    return static_cast<int>(std::ceil(host_->gridWidth() / 2 / pitch())) + kMarginCells;
}

std::string FilmStrip::pathAt(int index) const {
    auto it = near_.find(index);
    return it != near_.end() ? it->second : std::string();
}

void FilmStrip::show() {
    if (root_ || !addRoot(kLayer, QColor(0, 0, 0))) return;
    backdrop_->opacity(0.55f);
    if (revealed_) root_->runAnimation(orra::Animate::opacity(1, kFadeSeconds));
    offset_ = static_cast<float>(std::max(0, current_));
    lastTick_ = -1;
    relayout();
}

void FilmStrip::hide() {
    if (!root_) return;
    store_->want(client_, 0, {});
    removeRoot();
    hovered_ = -1;
}

void FilmStrip::reveal(bool revealed) {
    if (revealed == revealed_) return;
    revealed_ = revealed;
    if (!root_) return;
    root_->runAnimation(orra::Animate::opacity(revealed ? 1 : 0, kFadeSeconds));
    host_->gridNeedsFrames();
}

void FilmStrip::follow(const std::vector<std::string>& paths, int current) {
    const int count = static_cast<int>(paths.size());
    current = count > 0 ? std::clamp(current, 0, count - 1) : -1;
    // The paths a glide from the old position to the new one may show.
    const int span = halfSpan();
    const int from = std::max(0, std::min(current, static_cast<int>(std::floor(offset_))) - span);
    const int to = std::min(count, std::max(current, static_cast<int>(std::ceil(offset_))) + span + 1);
    bool same = count == count_ && current == current_;
    for (int i = from; same && i < to; ++i) {
        auto it = near_.find(i);
        same = it != near_.end() && it->second == paths[static_cast<size_t>(i)];
    }
    if (same) return;
    count_ = count;
    current_ = current;
    near_.clear();
    for (int i = from; i < to; ++i) near_.emplace(i, paths[static_cast<size_t>(i)]);
    // Further than the strip is wide there is nothing to glide past.
    if (std::fabs(offset_ - static_cast<float>(current_)) > static_cast<float>(span - kMarginCells) || current_ < 0)
        offset_ = static_cast<float>(std::max(0, current_));
    if (!root_) return;
    // Cells whose file changed (a new order, a file gone) are made anew.
    host_->gridMakeContextCurrent();
    for (auto it = cells_.begin(); it != cells_.end();) {
        auto path = near_.find(it->first);
        if (path == near_.end() || path->second != it->second->path)
            it = cells_.erase(it);
        else
            ++it;
    }
    updateCells();
    // The frame moves to the new current cell.
    for (auto& [index, cell] : cells_)
        if (cell->selected != (index == current_)) dressCell(index, *cell);
    host_->gridNeedsFrames();
}

void FilmStrip::bottom(float points) {
    if (points == bottomPoints_) return;
    bottomPoints_ = points;
    relayout();
}

void FilmStrip::relayout() {
    if (!root_) return;
    const float ratio = static_cast<float>(host_->gridPixelRatio());
    const float band = heightPoints() * ratio;
    backdrop_->size(host_->gridWidth(), band, 0);
    backdrop_->position(0, -host_->gridHeight() / 2 + bottomPoints_ * ratio + band / 2, kBackdropZ);
    // Cells are dressed for one size: a new density makes them anew.
    host_->gridMakeContextCurrent();
    cells_.clear();
    updateCells();
    host_->gridNeedsFrames();
}

void FilmStrip::updateCells() {
    if (!root_) return;
    const int span = halfSpan();
    const int first = std::max(0, static_cast<int>(std::floor(offset_)) - span);
    const int end = std::min(count_, static_cast<int>(std::ceil(offset_)) + span + 1);
    dropCellsOutside(first, end);
    const float ratio = static_cast<float>(host_->gridPixelRatio());
    const float y = -host_->gridHeight() / 2 + (bottomPoints_ + heightPoints() / 2) * ratio;
    std::vector<std::pair<std::string, int>> wanted;
    for (int i = first; i < end; ++i) {
        auto path = near_.find(i);
        if (path == near_.end()) continue;
        auto& cell = cells_[i];
        if (!cell) {
            cell = std::make_unique<ThumbCell>();
            cell->path = path->second;
            root_->addSubnode(cell->node.get());
            dressCell(i, *cell);
        }
        cell->node->size(cellSide(), cellSide(), 0);
        cell->node->position((static_cast<float>(i) - offset_) * pitch(), y, 0);
        // The current image first, then outwards.
        wanted.emplace_back(path->second, std::abs(i - current_));
    }
    // While the strip glides from step to step the image being stepped to
    // has the machine: the thumbnails are asked for once it comes to rest.
    if (offset_ == static_cast<float>(std::max(0, current_))) store_->want(client_, thumbPixels(), wanted);
}

void FilmStrip::dressCell(int index, ThumbCell& cell) {
    ThumbCell::Look look;
    look.side = cellSide();
    look.ratio = static_cast<float>(host_->gridPixelRatio());
    look.thumbPixels = thumbPixels();
    look.selected = index == current_;
    look.hovered = index == hovered_;
    // The title names the current image; the strip names only the one pointed at.
    look.nameShown = look.hovered;
    look.path = cell.path;
    look.image = store_->image(cell.path, look.thumbPixels);
    look.failed = store_->failed(cell.path);
    cell.dress(look);
}

int FilmStrip::indexAtViewPoint(double x, double y) const {
    if (!root_ || !revealed_ || count_ == 0) return -1;
    const double ratio = host_->gridPixelRatio();
    const double inside = y - bottomPoints_ - kGapPoints;
    if (inside < 0 || inside > kCellPoints) return -1;
    const double fromCentre = x * ratio - host_->gridWidth() / 2;
    const int index = static_cast<int>(std::lround(offset_ + fromCentre / pitch()));
    const double off = std::fabs(fromCentre - (index - offset_) * pitch());
    if (off > cellSide() / 2 || index < 0 || index >= count_) return -1;
    return index;
}

bool FilmStrip::cellCentre(int index, double* x, double* y) const {
    if (!root_ || cells_.find(index) == cells_.end()) return false;
    const double ratio = host_->gridPixelRatio();
    *x = (host_->gridWidth() / 2 + (index - offset_) * pitch()) / ratio;
    *y = bottomPoints_ + heightPoints() / 2;
    return true;
}

bool FilmStrip::isMoving() const {
    return root_ && (std::fabs(offset_ - static_cast<float>(std::max(0, current_))) > 0.001f || root_->hasAnimations());
}

bool FilmStrip::tick(double time) {
    if (!root_) return false;
    const double dt = lastTick_ < 0 ? 1.0 / 60 : std::clamp(time - lastTick_, 0.0, 0.1);
    lastTick_ = time;
    const float target = static_cast<float>(std::max(0, current_));
    if (offset_ != target) {
        offset_ += (target - offset_) * static_cast<float>(1 - std::exp(-dt * kGlideRate));
        if (std::fabs(target - offset_) <= 0.001f) offset_ = target;
        updateCells();
    }
    return isMoving();
}

void FilmStrip::delivered(const thumbs::ThumbnailQueue::Result& r) {
    if (!root_ || (!r.failed && r.pixels != thumbPixels())) return;
    bool changed = false;
    for (auto& [index, cell] : cells_) {
        if (cell->path != r.path) continue;
        if (!changed) host_->gridMakeContextCurrent();
        dressCell(index, *cell);
        changed = true;
    }
    if (changed) host_->gridNeedsFrames();
}
