/*
 * Shared base of the grid and the filmstrip: it subscribes to the thumbnail store for its lifetime
 * and keeps cells keyed by list index. Each call that changes nodes makes the grid's context
 * current first.
 */
#include "viewer/gallery/cell_set.h"

#include "engine/impl/sprite_node.h"
#include "engine/node.h"
#include "engine/scene.h"

CellSet::CellSet(GalleryHost* host, ThumbnailStore* store) : host_(host), store_(store) {
    // Deliveries only come from the event loop, once the subclass is whole.
    client_ = store_->subscribe([this](const thumbs::ThumbnailQueue::Result& r) { delivered(r); });
}

// Unsubscribing stops the store from calling delivered on an object being destroyed.
CellSet::~CellSet() { store_->unsubscribe(client_); }

void CellSet::hover(int index) {
    if (index == hovered_) return;
    const int old = hovered_;
    hovered_ = index;
    bool changed = false;
    for (int i : {old, index}) {
        auto it = cells_.find(i);
        if (it == cells_.end()) continue;
        // The context is made current only for the first cell found. When neither the old nor the
        // new index has a cell, nothing is dressed and no frame is asked for.
        if (!changed) host_->gridMakeContextCurrent();
        changed = true;
        dressCell(i, *it->second);
    }
    if (changed) host_->gridNeedsFrames();
}

void CellSet::dropCellsOutside(int first, int end) {
    bool dropped = false;
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (it->first < first || it->first >= end) {
            // The context is made current before the first erase only, so a call that drops
            // nothing leaves it alone.
            if (!dropped) host_->gridMakeContextCurrent();
            dropped = true;
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
}

bool CellSet::cellShowsThumbnail(int index) const {
    auto it = cells_.find(index);
    return it != cells_.end() && it->second->showsThumbnail();
}

bool CellSet::cellShowsFailure(int index) const {
    auto it = cells_.find(index);
    return it != cells_.end() && it->second->showsFailure();
}

bool CellSet::addRoot(int layer, QColor backdrop) {
    orra::Scene* scene = host_->gridScene();
    if (!scene) return false;
    host_->gridMakeContextCurrent();
    root_ = std::make_unique<orra::Node>();
    backdrop_.reset(solidNode(backdrop));
    root_->addSubnode(backdrop_.get());
    // The scene's layer is switched only to add root, then restored.
    const int previous = scene->layer();
    scene->layer(layer);
    scene->addNode(root_.get());
    scene->layer(previous);
    root_->opacity(0);
    return true;
}

void CellSet::removeRoot() {
    host_->gridMakeContextCurrent();
    // Cells go before the backdrop and root they hang from.
    cells_.clear();
    backdrop_.reset();
    root_.reset();
}
