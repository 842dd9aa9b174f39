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
constexpr float kLabelPoints = 12;
// Depths within the grid's layer: nearer (more negative) covers farther.
constexpr float kBackdropZ = 2, kFrameZ = 0, kThumbZ = -1, kStripZ = -2, kLabelZ = -3;

constexpr double kFadeSeconds = 0.2;

const QColor kBackdrop(28, 28, 30);
const QColor kSelection(66, 133, 244);
const QColor kHover(255, 255, 255);

// A rectangle of one colour: a 1 x 1 sprite stretched to the node's size.
orra::SpriteNode* solidNode(QColor color) {
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    one.fill(color);
    auto* node = new orra::SpriteNode();
    node->sprite(mosa::imageToSprite(one));
    return node;
}

// The mark of a file that could not be read: a red disc with a white cross.
QImage failureMark(int side) {
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 50, 50));
    p.drawEllipse(QRectF(0, 0, side, side));
    p.setPen(QPen(Qt::white, side / 8.0, Qt::SolidLine, Qt::RoundCap));
    const double a = side * 0.32, b = side * 0.68;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
    return img;
}

}  // namespace

struct GalleryGrid::Cell {
    // Subnodes first: each leaves its parent as it goes.
    std::unique_ptr<orra::Node> node;
    std::unique_ptr<orra::SpriteNode> frame;
    std::unique_ptr<orra::SpriteNode> thumb;
    std::unique_ptr<orra::SpriteNode> strip;
    std::unique_ptr<orra::SpriteNode> label;
    std::unique_ptr<orra::SpriteNode> mark;
    ~Cell() {
        mark.reset();
        label.reset();
        strip.reset();
        thumb.reset();
        frame.reset();
        node.reset();
    }
};

GalleryGrid::GalleryGrid(Host* host, const std::string& cacheRoot) : host_(host), cacheRoot_(cacheRoot) {
    // Decoding is the cost: a worker per core but one, so the window keeps
    // drawing, and at most four, since each decode may hold up to the
    // decoders' cap of memory at once.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    queue_ = std::make_unique<thumbs::ThumbnailQueue>(
        thumbs::ThumbnailCache(cacheRoot_), std::clamp(cores - 1, 1, 4),
        [this](const thumbs::ThumbnailQueue::Result& r) { delivered(r); });
}

GalleryGrid::~GalleryGrid() {
    queue_.reset();
    hide();
}

int GalleryGrid::thumbPixels() const {
    return std::max(16, static_cast<int>(std::lround(layout_.cell - 2 * kInsetPoints * host_->gridPixelRatio())));
}

void GalleryGrid::show(const std::vector<std::string>& paths, int selected) {
    if (paths_ != paths) {
        paths_ = paths;
        indexOf_.clear();
        for (int i = 0; i < count(); ++i) indexOf_.emplace(paths_[i], i);
    }
    orra::Scene* scene = host_->gridScene();
    if (!scene) return;
    host_->gridMakeContextCurrent();
    if (!root_) {
        root_ = std::make_unique<orra::Node>();
        backdrop_.reset(solidNode(kBackdrop));
        root_->addSubnode(backdrop_.get());
        const int previous = scene->layer();
        scene->layer(kLayer);
        scene->addNode(root_.get());
        scene->layer(previous);
        // The grid fades in over the image.
        root_->opacity(0);
        root_->runAnimation(orra::Animate::opacity(1, kFadeSeconds));
    }
    shown_ = true;
    hovered_ = -1;
    requested_ = {0, 0};
    relayout();
    selected_ = std::clamp(selected, 0, std::max(0, count() - 1));
    // Opens with the selection's row in the middle.
    if (count() > 0)
        scroll_ = scrollTarget_ =
            layout_.clampScroll(layout_.cellY(selected_) + layout_.cell / 2 - layout_.height / 2);
    lastTick_ = -1;
    updateCells();
    host_->gridNeedsFrames();
}

void GalleryGrid::hide() {
    if (!root_ && cells_.empty()) {
        shown_ = false;
        return;
    }
    if (queue_) queue_->cancelAll();
    host_->gridMakeContextCurrent();
    clearCells();
    backdrop_.reset();
    root_.reset();
    shown_ = false;
}

void GalleryGrid::clearCells() { cells_.clear(); }

void GalleryGrid::relayout() {
    const double ratio = host_->gridPixelRatio();
    layout_.width = host_->gridWidth();
    layout_.height = host_->gridHeight();
    layout_.cell = static_cast<float>(GridLayout::kCellSizes[cellStep_] * ratio);
    layout_.gap = static_cast<float>(8 * ratio);
    layout_.count = count();
    if (backdrop_) {
        backdrop_->size(layout_.width, layout_.height, 0);
        backdrop_->position(0, 0, kBackdropZ);
    }
    scroll_ = layout_.clampScroll(scroll_);
    scrollTarget_ = layout_.clampScroll(scrollTarget_);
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
    scrollTarget_ = layout_.scrollToShow(index, scrollTarget_);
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
    // Thumbnails of the old size are of no use at the new one.
    held_.clear();
    lru_.clear();
    heldBytes_ = 0;
    if (queue_) queue_->cancelAll();
    if (!shown_) return;
    host_->gridMakeContextCurrent();
    clearCells();
    relayout();
    scroll_ = scrollTarget_ =
        layout_.clampScroll(layout_.cellY(selected_) + layout_.cell / 2 - layout_.height / 2);
    requested_ = {0, 0};
    updateCells();
    host_->gridNeedsFrames();
}

void GalleryGrid::scrollBy(double points, bool smooth) {
    if (!shown_) return;
    scrollTarget_ = layout_.clampScroll(scrollTarget_ + static_cast<float>(points * host_->gridPixelRatio()));
    if (!smooth) {
        scroll_ = scrollTarget_;
        updateCells();
    }
    host_->gridNeedsFrames();
}

int GalleryGrid::indexAtViewPoint(double x, double y) const {
    if (!shown_) return -1;
    const double ratio = host_->gridPixelRatio();
    return layout_.indexAt(static_cast<float>(x * ratio), layout_.height - static_cast<float>(y * ratio), scroll_);
}

void GalleryGrid::hover(int index) {
    if (index == hovered_) return;
    const int old = hovered_;
    hovered_ = index;
    for (int i : {old, index}) {
        auto it = cells_.find(i);
        if (it != cells_.end()) dressCell(i, *it->second);
    }
    host_->gridNeedsFrames();
}

bool GalleryGrid::isMoving() const {
    return shown_ && (std::fabs(scrollTarget_ - scroll_) > 0.5f || (root_ && root_->hasAnimations()));
}

bool GalleryGrid::tick(double time) {
    if (!shown_) return false;
    const double dt = lastTick_ < 0 ? 1.0 / 60 : std::clamp(time - lastTick_, 0.0, 0.1);
    lastTick_ = time;
    if (std::fabs(scrollTarget_ - scroll_) > 0.5f) {
        // Exponential easing: quick to start, gentle to stop, whatever the frame rate.
        scroll_ += (scrollTarget_ - scroll_) * static_cast<float>(1 - std::exp(-dt * 14));
        if (std::fabs(scrollTarget_ - scroll_) <= 0.5f) scroll_ = scrollTarget_;
        updateCells();
    }
    return isMoving();
}

void GalleryGrid::updateCells() {
    if (!root_) return;
    const auto [first, end] = layout_.visibleRange(scroll_, kMarginRows);
    bool dropped = false;
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (it->first < first || it->first >= end) {
            if (!dropped) host_->gridMakeContextCurrent();
            dropped = true;
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i < end; ++i) {
        auto& cell = cells_[i];
        if (!cell) {
            cell = std::make_unique<Cell>();
            cell->node = std::make_unique<orra::Node>();
            root_->addSubnode(cell->node.get());
            dressCell(i, *cell);
        }
        placeCell(i, *cell);
    }
    if (std::make_pair(first, end) != requested_) {
        requested_ = {first, end};
        requestVisible(first, end);
    }
}

void GalleryGrid::placeCell(int index, Cell& cell) {
    const float half = layout_.cell / 2;
    const float x = -layout_.width / 2 + layout_.cellX(index) + half;
    const float y = layout_.height / 2 - (layout_.cellY(index) - scroll_) - half;
    cell.node->size(layout_.cell, layout_.cell, 0);
    cell.node->position(x, y, 0);
}

void GalleryGrid::dressCell(int index, Cell& cell) {
    const float side = layout_.cell;
    const float ratio = static_cast<float>(host_->gridPixelRatio());
    // The frame: the selection, or a light veil under the pointer.
    const bool selected = index == selected_, hovered = index == hovered_;
    cell.frame.reset();
    if (selected || hovered) {
        cell.frame.reset(solidNode(selected ? kSelection : kHover));
        cell.node->addSubnode(cell.frame.get(), false);
        cell.frame->size(side, side, 0);
        cell.frame->position(0, 0, kFrameZ);
        cell.frame->opacity(selected ? 1.0f : 0.18f);
    }

    const std::string& path = paths_[index];
    auto held = held_.find(path);
    if (held != held_.end() && !cell.thumb) {
        lru_.splice(lru_.begin(), lru_, held->second.where);
        cell.thumb = std::make_unique<orra::SpriteNode>();
        cell.thumb->sprite(mosa::imageToSprite(held->second.image));
        cell.node->addSubnode(cell.thumb.get());
    }
    if (cell.thumb) {
        const QImage& img = held != held_.end() ? held->second.image : QImage();
        if (!img.isNull()) {
            const QSize fit = thumbs::fittedSize(img.width(), img.height(), thumbPixels());
            cell.thumb->size(static_cast<float>(fit.width()), static_cast<float>(fit.height()), 0);
        }
        cell.thumb->position(0, 0, kThumbZ);
    }

    auto failed = failed_.find(path);
    if (failed != failed_.end() && !cell.mark) {
        const int markSide = std::max(12, static_cast<int>(side * 0.28f));
        cell.mark = std::make_unique<orra::SpriteNode>();
        cell.mark->sprite(mosa::imageToSprite(failureMark(markSide)));
        cell.node->addSubnode(cell.mark.get());
        cell.mark->position(0, 0, kLabelZ);
    }

    // The name, on a dark strip along the bottom, for the selection and the pointer's cell.
    if (selected || hovered) {
        if (!cell.label) {
            // Elided to the cell's width: a long name must not cover its neighbours.
            QFont font;
            font.setPixelSize(std::max(1, static_cast<int>(kLabelPoints * ratio)));
            const QString name = QFontMetricsF(font).elidedText(
                QFileInfo(QString::fromStdString(path)).fileName(), Qt::ElideMiddle, side - 10 * ratio);
            cell.label = std::make_unique<orra::SpriteNode>();
            cell.label->sprite(orra::TextSprite::create(name.toUtf8().constData(), kLabelPoints * ratio,
                                                        orra::Color(1, 1, 1, 1)));
            cell.strip.reset(solidNode(QColor(0, 0, 0)));
            cell.strip->opacity(0.6f);
            cell.node->addSubnode(cell.strip.get());
            cell.node->addSubnode(cell.label.get());
        }
        const float h = cell.label->height() + 4 * ratio;
        cell.strip->size(side, h, 0);
        cell.strip->position(0, -side / 2 + h / 2, kStripZ);
        cell.label->position(0, -side / 2 + h / 2, kLabelZ);
    } else {
        cell.label.reset();
        cell.strip.reset();
    }
}

void GalleryGrid::requestVisible(int first, int end) {
    const int pixels = thumbPixels();
    const auto [onFirst, onEnd] = layout_.visibleRange(scroll_, 0);
    const int middle = (onFirst + onEnd) / 2;
    std::unordered_set<std::string> wanted;
    for (int i = first; i < end; ++i) {
        const std::string& path = paths_[i];
        if (held_.count(path) || failed_.count(path)) continue;
        wanted.insert(path);
        // Cells on screen first, from the middle out; the margin after them.
        const bool onScreen = i >= onFirst && i < onEnd;
        queue_->request(path, pixels, (onScreen ? 0 : 1 << 20) + std::abs(i - middle));
    }
    queue_->cancelUnless([&](const std::string& path, int p) { return p == pixels && wanted.count(path); });
}

void GalleryGrid::remember(const std::string& path, const QImage& image) {
    auto it = held_.find(path);
    if (it != held_.end()) {
        heldBytes_ -= it->second.image.sizeInBytes();
        lru_.erase(it->second.where);
        held_.erase(it);
    }
    lru_.push_front(path);
    held_.emplace(path, Held{image, lru_.begin()});
    heldBytes_ += image.sizeInBytes();
    while (heldBytes_ > kMemoryBudget && lru_.size() > 1) {
        auto last = held_.find(lru_.back());
        heldBytes_ -= last->second.image.sizeInBytes();
        held_.erase(last);
        lru_.pop_back();
    }
}

void GalleryGrid::delivered(const thumbs::ThumbnailQueue::Result& r) {
    auto index = indexOf_.find(r.path);
    if (index == indexOf_.end()) return;
    if (r.failed)
        failed_[r.path] = r.error;
    else if (r.pixels == thumbPixels())
        remember(r.path, r.image);
    else
        return;
    if (!shown_) return;
    auto it = cells_.find(index->second);
    if (it == cells_.end()) return;
    host_->gridMakeContextCurrent();
    dressCell(index->second, *it->second);
    host_->gridNeedsFrames();
}

bool GalleryGrid::cellShowsThumbnail(int index) const {
    auto it = cells_.find(index);
    return it != cells_.end() && it->second->thumb && it->second->thumb->sprite();
}

bool GalleryGrid::cellShowsFailure(int index) const {
    auto it = cells_.find(index);
    return it != cells_.end() && it->second->mark;
}
