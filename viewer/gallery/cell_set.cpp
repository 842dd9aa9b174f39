#include "viewer/gallery/cell_set.h"

CellSet::CellSet(GalleryHost* host, ThumbnailStore* store) : host_(host), store_(store) {
    // Deliveries only come from the event loop, once the subclass is whole.
    client_ = store_->subscribe([this](const thumbs::ThumbnailQueue::Result& r) { delivered(r); });
}

CellSet::~CellSet() { store_->unsubscribe(client_); }

void CellSet::hover(int index) {
    if (index == hovered_) return;
    const int old = hovered_;
    hovered_ = index;
    bool changed = false;
    for (int i : {old, index}) {
        auto it = cells_.find(i);
        if (it == cells_.end()) continue;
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
