// The thumbnail grid and the filmstrip inside the viewer window: showing and
// leaving them, and the keys, clicks, wheel and pinches they take.

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "engine/animate.h"
#include "prefs/preference_store.h"
#include "stage/view_node.h"
#include "thumbs/thumbnail_cache.h"
#include "viewer/app_delegate.h"
#include "viewer/control_bar.h"
#include "viewer/mura_window.h"
#include "ui_MuraWindow.h"

namespace {

// The preference that remembers the grid's cell size (a step of GridLayout::kCellSizes).
const char* const kCellSizeKey = "galleryCellSize";
// The preference that remembers whether the filmstrip shows.
const char* const kFilmstripKey = "galleryFilmstrip";
// Points one wheel notch scrolls.
constexpr double kNotchPoints = 90;
// Pinch (a change of scale) that makes one cell size step.
constexpr double kPinchStep = 0.18;
// How long the image takes to shrink into its cell or grow out of one.
constexpr double kZoomSeconds = 0.3;

// The image's size on screen is settled: it is drawn again at that size.
void zoomEnded(const orra::Animate& a, void* window) {
    if (a.isEnded()) static_cast<MuraWindow*>(window)->scaleChanged();
}

// Makes node's scale s in x and y, 1 in z, at once.
void setScale(orra::Node* node, float s) {
    const orra::Vector3 now = node->scale();
    if (now.x != 0 && now.y != 0 && now.z != 0) node->scale(s / now.x, s / now.y, 1 / now.z);
}

// The scale at which node's image fits a box side units wide, as its
// thumbnail does (never enlarged). An image not yet decoded counts as the
// viewport's size.
float scaleIntoBox(const mosa::ViewNode& node, float side, QSizeF viewport) {
    const orra::Frame shown = node.bounds();
    const double extent = shown.width > 0 && shown.height > 0 ? std::max(shown.width, shown.height)
                                                              : std::max(viewport.width(), viewport.height());
    return extent > 0 ? static_cast<float>(std::min(1.0, side / extent)) : 1.0f;
}

}  // namespace

orra::Scene* MuraWindow::gridScene() { return view_ ? view_->scene() : nullptr; }

void MuraWindow::gridMakeContextCurrent() {
    if (view_) view_->makeContextCurrent();
}

void MuraWindow::gridNeedsFrames() {
    if (view_ && !view_->isAnimating()) view_->startAnimation();
    if (view_) view_->update();
}

void MuraWindow::viewWillRender(double time) {
    // The grid's scroll and the strip's glide ease towards their targets frame
    // by frame; a grid that faded out leaves the scene.
    if (grid_) grid_->tick(time);
    if (isFilmstripShown()) strip_->tick(time);
}

ThumbnailStore* MuraWindow::thumbnailStore() {
    if (!thumbs_) thumbs_ = std::make_unique<ThumbnailStore>(thumbs::ThumbnailCache::defaultRoot());
    return thumbs_.get();
}

// --- the filmstrip -------------------------------------------------------------

void MuraWindow::setupFilmstrip() {
    filmstripAction_ = new QAction(tr("Filmstrip"), this);
    filmstripAction_->setObjectName(QStringLiteral("actionFilmstrip"));
    filmstripAction_->setCheckable(true);
    filmstripAction_->setChecked(PreferenceStore::shared()->value(kFilmstripKey, false).toBool());
    ui_->menuView->addAction(filmstripAction_);
    connect(filmstripAction_, &QAction::triggered, this, [this] {
        PreferenceStore::shared()->setValue(kFilmstripKey, filmstripAction_->isChecked());
        followFilmstrip();
    });
}

void MuraWindow::toggleFilmstrip() {
    if (filmstripAction_) filmstripAction_->trigger();
}

void MuraWindow::placeFilmstrip() {
    if (!strip_) return;
    // Above the control bar's strip, so that neither hides the other.
    strip_->bottom(controlBar_ ? static_cast<float>(ControlBar::kHeight) : 0.0f);
    strip_->relayout();
}

void MuraWindow::followFilmstrip() {
    if (!nodes_ || !view_ || !filmstripAction_) return;
    const bool wanted = filmstripAction_->isChecked() && nodes_->count() > 0 && !isGridShown();
    if (!wanted) {
        if (strip_) strip_->hide();
        return;
    }
    if (!strip_) strip_ = std::make_unique<FilmStrip>(this, thumbnailStore());
    strip_->follow(nodes_->allFiles(), nodes_->currentIndex());
    if (!strip_->isShown()) {
        strip_->show();
        placeFilmstrip();
    }
    // In full screen the strip comes and goes with the control bar.
    strip_->reveal(!isFullScreen() || (controlBar_ && controlBar_->isShown()));
    gridNeedsFrames();
}

void MuraWindow::toggleGrid() {
    if (!nodes_ || !view_) return;
    if (isGridShown()) {
        openGridCell(grid_->selected());
        return;
    }
    if (nodes_->count() == 0) return;
    if (!grid_) {
        grid_ = std::make_unique<GalleryGrid>(this, thumbnailStore());
        const int step = PreferenceStore::shared()->value(kCellSizeKey, GridLayout::kDefaultCellSize).toInt();
        grid_->cellSizeStep(step);
    }
    if (isSlideshowRunning()) toggleSlideshow();
    grid_->show(nodes_->allFiles(), std::max(0, nodes_->currentIndex()));
    // The image shrinks into its cell as the grid fades in over it.
    float x = 0, y = 0, box = 0;
    mosa::ViewNode* node = currentNode();
    gridShrunkFile_ = nodes_->currentFile();
    if (node && grid_->cellPlace(grid_->selected(), &x, &y, &box)) {
        node->removeAllAnimations();
        zoomNode(node, orra::Vector3(x, y, 0), scaleIntoBox(*node, box, viewportSize_));
    }
    ui_->actionThumbnailGrid->setChecked(true);
    updateTitle();  // the strip gives way to the grid
}

void MuraWindow::openGridCell(int index) {
    if (!grid_) return;
    float x = 0, y = 0, box = 0;
    const bool placed = grid_->cellPlace(index, &x, &y, &box);
    // The grid fades out while the chosen image grows out of its cell.
    grid_->hide(true);
    ui_->actionThumbnailGrid->setChecked(false);
    if (nodes_ && index >= 0 && index < nodes_->count()) {
        if (index != nodes_->currentIndex()) {
            nodes_->seekToIndex(index);
            updateVisibleNodes();
        }
        // The image that shrank into its cell, when another one grows, waits
        // whole and out of sight.
        mosa::ViewNode* shrunk = nodes_->nodeOfFile(gridShrunkFile_);
        if (shrunk && shrunk != nodes_->current()) {
            shrunk->removeAllAnimations();
            setScale(shrunk, 1);
            shrunk->position(0, 0, 0);
            shrunk->hide();
        }
        if (mosa::ViewNode* node = nodes_->current()) {
            node->removeAllAnimations();
            node->show();
            if (placed) {
                node->position(x, y, 0);
                setScale(node, scaleIntoBox(*node, box, viewportSize_));
            }
            zoomNode(node, orra::Vector3(0, 0, 0), 1);
        }
    }
    updateTitle();
    gridNeedsFrames();
}

bool MuraWindow::gridContextCell(QPoint globalPos) {
    const QPointF widget = view_->mapFromGlobal(QPointF(globalPos));
    const int index = grid_->indexAtViewPoint(widget.x(), view_->height() - widget.y());
    if (index < 0 || !nodes_ || index >= nodes_->count()) return false;
    grid_->select(index);
    if (index != nodes_->currentIndex()) {
        nodes_->seekToIndex(index);
        updateVisibleNodes();
        updateTitle();
    }
    return !nodes_->currentFile().empty();
}

void MuraWindow::gridSelectCurrent() {
    if (isGridShown() && nodes_ && nodes_->currentIndex() >= 0) grid_->select(nodes_->currentIndex());
}

void MuraWindow::zoomNode(mosa::ViewNode* node, const orra::Vector3& to, float scale) {
    orra::Animate* move = orra::Animate::position(to, kZoomSeconds);
    orra::Animate* size = orra::Animate::scaleTo(orra::Vector3(scale, scale, 1));
    size->duration(kZoomSeconds);
    // Shrunk into its cell the image keeps the pixels it has for growing back.
    if (scale == 1) size->callback(zoomEnded, this);
    node->runAnimation(move);
    node->runAnimation(size);
}

void MuraWindow::syncGrid() {
    if (!isGridShown() || !nodes_) return;
    const std::vector<std::string>& files = nodes_->allFiles();
    if (files == grid_->paths()) return;
    if (files.empty()) {
        openGridCell(-1);
        return;
    }
    const std::string selected = grid_->pathAt(grid_->selected());
    const auto at = std::find(files.begin(), files.end(), selected);
    const int keep = at != files.end() ? static_cast<int>(at - files.begin())
                                       : std::clamp(grid_->selected(), 0, static_cast<int>(files.size()) - 1);
    grid_->show(files, keep);
}

bool MuraWindow::gridKeyDown(QKeyEvent* event) {
    if (!isGridShown()) return false;
    const int key = event->key();
    if (grid_->navigate(key)) return true;
    int step = grid_->cellSizeStep();
    switch (key) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            ++step;
            break;
        case Qt::Key_Minus:
            --step;
            break;
        case Qt::Key_Escape:
            // Back to the image that was shown, the selection aside.
            openGridCell(nodes_ ? nodes_->currentIndex() : -1);
            return true;
        default:
            // Keys of the image view (stepping, zoom, rotation) have no meaning here.
            return key != Qt::Key_Q || !(event->modifiers() & Qt::ControlModifier);
    }
    if (step != grid_->cellSizeStep()) {
        grid_->cellSizeStep(step);
        PreferenceStore::shared()->setValue(kCellSizeKey, grid_->cellSizeStep());
    }
    return true;
}

bool MuraWindow::gridDrag(QPointF point, QPointF prev) {
    if (!isGridShown()) return false;
    // The content follows the pointer; view points have y up.
    grid_->scrollBy(point.y() - prev.y(), false);
    return true;
}

bool MuraWindow::gridMagnify(double magnification) {
    if (!isGridShown()) return false;
    gridPinch_ += magnification;
    if (std::fabs(gridPinch_) >= kPinchStep) {
        const int step = grid_->cellSizeStep() + (gridPinch_ > 0 ? 1 : -1);
        gridPinch_ = 0;
        grid_->cellSizeStep(step);
        PreferenceStore::shared()->setValue(kCellSizeKey, grid_->cellSizeStep());
    }
    return true;
}

void MuraWindow::pointerMovedTo(QPointF point) {
    if (isGridShown())
        grid_->hover(grid_->indexAtViewPoint(point.x(), point.y()));
    else if (isFilmstripShown())
        strip_->hover(strip_->indexAtViewPoint(point.x(), point.y()));
}

void MuraWindow::clickedAtPoint(QPointF point) {
    if (isGridShown()) {
        const int index = grid_->indexAtViewPoint(point.x(), point.y());
        if (index >= 0) openGridCell(index);
    } else if (isFilmstripShown()) {
        const int index = strip_->indexAtViewPoint(point.x(), point.y());
        if (index >= 0) showIndexWithTransition(index);
    }
}

bool MuraWindow::wheelTaken(QWheelEvent* e) {
    if (!isGridShown()) return false;
    const QPoint pixels = e->pixelDelta(), angle = e->angleDelta();
    if (e->modifiers() & Qt::ControlModifier) {
        const double notches = !pixels.isNull() ? pixels.y() / 40.0 : angle.y() / 120.0;
        if (notches != 0) gridMagnify(notches * kPinchStep);
        return true;
    }
    // Qt gives the deltas in the direction to scroll (natural scrolling
    // already applied): positive is towards the top of the list.
    const double sign = -1;
    if (!pixels.isNull()) {
        // A touchpad: follow the fingers exactly; its own momentum events
        // continue the movement, and where the platform sends none the last
        // speed carries on, easing out.
        const double d = sign * pixels.y();
        grid_->scrollBy(d, false);
        const quint64 t = e->timestamp();
        if (t > gridSwipeTime_ && t - gridSwipeTime_ < 100)
            gridSwipeSpeed_ = d * 1000.0 / static_cast<double>(t - gridSwipeTime_);
        gridSwipeTime_ = t;
        if (e->phase() == Qt::ScrollEnd) {
            grid_->scrollBy(gridSwipeSpeed_ * 0.3, true);
            gridSwipeSpeed_ = 0;
        }
        return true;
    }
    if (e->phase() == Qt::ScrollEnd && gridSwipeSpeed_ != 0) {
        grid_->scrollBy(gridSwipeSpeed_ * 0.3, true);
        gridSwipeSpeed_ = 0;
        return true;
    }
    // A mouse wheel: notches, eased.
    grid_->scrollBy(-angle.y() / 120.0 * kNotchPoints, true);
    return true;
}
