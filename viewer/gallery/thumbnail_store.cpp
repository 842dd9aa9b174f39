/*
 * Keeps one window's thumbnails. Requests go to a worker queue, and each result comes back through
 * delivered(), which drops it from every client's wanted set. A failure is recorded by path; an
 * image is stored in a byte-capped map whose recency order lives in lru_. All listeners are then
 * told of the result. want() replaces a client's set and cancels queued work that no client still
 * wants, and unsubscribe() does the same for a departing client.
 */
#include "viewer/gallery/thumbnail_store.h"

#include <algorithm>
#include <thread>

ThumbnailStore::ThumbnailStore(const std::string& cacheRoot) {
    // Decoding is the cost: a worker per core but one, so the window keeps
    // drawing, and at most four, since each decode may hold up to the
    // decoders' cap of memory at once.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    queue_ = std::make_unique<thumbs::ThumbnailQueue>(
        thumbs::ThumbnailCache(cacheRoot), std::clamp(cores - 1, 1, 4),
        [this](const thumbs::ThumbnailQueue::Result& r) { delivered(r); });
}

// Stops the queue's workers while the listeners and maps that delivered() writes still exist.
ThumbnailStore::~ThumbnailStore() { queue_.reset(); }

int ThumbnailStore::subscribe(Listener listener) {
    const int client = nextClient_++;
    listeners_.emplace(client, std::move(listener));
    return client;
}

void ThumbnailStore::unsubscribe(int client) {
    listeners_.erase(client);
    if (wanted_.erase(client)) cancelUnwanted();
}

const QImage* ThumbnailStore::image(const std::string& path, int pixels) {
    auto it = held_.find(Key{path, pixels});
    if (it == held_.end()) return nullptr;
    // splice moves the list node without invalidating the iterator stored in Held::where, so
    // marking an entry as recent costs constant time.
    lru_.splice(lru_.begin(), lru_, it->second.where);
    return &it->second.image;
}

bool ThumbnailStore::hasImage(const std::string& path, int pixels) const {
    return held_.count(Key{path, pixels}) != 0;
}

void ThumbnailStore::want(int client, int pixels, const std::vector<std::pair<std::string, int>>& requests) {
    std::set<Key>& wanted = wanted_[client];
    wanted.clear();
    for (const auto& [path, urgency] : requests) {
        // Failed paths and thumbnails already in memory are neither requested nor added to the
        // wanted set.
        if (failed(path) || hasImage(path, pixels)) continue;
        wanted.emplace(path, pixels);
        queue_->request(path, pixels, urgency);
    }
    cancelUnwanted();
}

void ThumbnailStore::cancelUnwanted() {
    // A queued request survives only when some client's wanted set holds its exact path and size;
    // each check walks every client.
    queue_->cancelUnless([this](const std::string& path, int pixels) {
        const Key key{path, pixels};
        return std::any_of(wanted_.begin(), wanted_.end(),
                           [&](const auto& client) { return client.second.count(key) != 0; });
    });
}

void ThumbnailStore::remember(const Key& key, const QImage& image) {
    auto it = held_.find(key);
    // A replacement first subtracts the old image's bytes and drops its list node, so heldBytes_
    // and lru_ stay in step with held_.
    if (it != held_.end()) {
        heldBytes_ -= it->second.image.sizeInBytes();
        lru_.erase(it->second.where);
        held_.erase(it);
    }
    lru_.push_front(key);
    held_.emplace(key, Held{image, lru_.begin()});
    heldBytes_ += image.sizeInBytes();
    // Evicts from the back, the least recently used, but never the entry just added, so one image
    // larger than the whole budget is still kept. Example: 95 MiB held and a 2 MiB arrival evicts
    // old entries until the total is at most 96 MiB.
    while (heldBytes_ > kMemoryBudget && lru_.size() > 1) {
        auto last = held_.find(lru_.back());
        heldBytes_ -= last->second.image.sizeInBytes();
        held_.erase(last);
        lru_.pop_back();
    }
}

void ThumbnailStore::delivered(const thumbs::ThumbnailQueue::Result& r) {
    const Key key{r.path, r.pixels};
    // The result is no longer pending for anyone, so later cancellation checks do not match it.
    for (auto& [client, wanted] : wanted_) wanted.erase(key);
    if (r.failed)
        failed_[r.path] = r.error;
    else
        remember(key, r.image);
    // A listener may unsubscribe another: walk a copy.
    const std::map<int, Listener> listeners = listeners_;
    // The count check skips listeners that an earlier callback removed during this walk.
    for (const auto& [client, listener] : listeners)
        if (listeners_.count(client)) listener(r);
}
