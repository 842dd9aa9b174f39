#pragma once

#include <QImage>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "thumbs/thumbnail_queue.h"

// The thumbnails of one window, shared by its grid and its filmstrip: one
// worker queue that makes or reads them, and the last ones kept in memory up
// to a fixed budget, most recently used first, whatever the folder's size.
// Each client says which thumbnails it wants now; a request no client wants
// any more is cancelled. Main thread only.
class ThumbnailStore {
public:
    // Bytes of thumbnails kept in memory.
    static constexpr long long kMemoryBudget = 96LL << 20;
    using Listener = std::function<void(const thumbs::ThumbnailQueue::Result&)>;

    explicit ThumbnailStore(const std::string& cacheRoot);
    ~ThumbnailStore();
    ThumbnailStore(const ThumbnailStore&) = delete;
    ThumbnailStore& operator=(const ThumbnailStore&) = delete;

    // A client: told of every thumbnail (or failure) that arrives. Returns
    // its number, for want() and unsubscribe().
    int subscribe(Listener listener);
    void unsubscribe(int client);

    // The thumbnail of path at pixels when it is in memory (and now the most
    // recently used); null otherwise. Valid until the next arrival.
    const QImage* image(const std::string& path, int pixels);
    bool hasImage(const std::string& path, int pixels) const;
    // Whether path could not be read.
    bool failed(const std::string& path) const { return failed_.count(path) != 0; }

    // What client wants now: each path at pixels, lower urgency sooner.
    // Replaces what it wanted before; what no client wants is cancelled.
    void want(int client, int pixels, const std::vector<std::pair<std::string, int>>& requests);

    thumbs::ThumbnailQueue& queue() { return *queue_; }
    long long heldBytes() const { return heldBytes_; }

private:
    using Key = std::pair<std::string, int>;
    void delivered(const thumbs::ThumbnailQueue::Result& r);
    void remember(const Key& key, const QImage& image);
    void cancelUnwanted();

    std::map<int, Listener> listeners_;
    int nextClient_ = 1;
    std::map<int, std::set<Key>> wanted_;
    std::list<Key> lru_;
    struct Held {
        QImage image;
        std::list<Key>::iterator where;
    };
    std::map<Key, Held> held_;
    long long heldBytes_ = 0;
    std::unordered_map<std::string, std::string> failed_;
    // Last: its destructor waits for the workers, whose results land above.
    std::unique_ptr<thumbs::ThumbnailQueue> queue_;
};
