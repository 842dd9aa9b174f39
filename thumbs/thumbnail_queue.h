#pragma once

#include <QImage>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "thumbs/thumbnail_cache.h"

namespace thumbs {

// Makes thumbnails on worker threads of its own, the most urgent request
// first, each from the cache when a trusted one is there, else made and
// written to the cache (failures recorded there too). Requests that are no
// longer wanted are cancelled, stopping their decode where the decoder allows.
// Results arrive on the main thread. Made and used on the main thread; its
// destructor cancels everything and waits for the workers.
class ThumbnailQueue {
public:
    struct Result {
        std::string path;
        int pixels = 0;
        QImage image;           // fitted within pixels x pixels; null when failed
        bool failed = false;
        std::string error;      // why it failed, for the user
        bool fromCache = false; // read from the cache rather than made
    };
    using Delivery = std::function<void(const Result&)>;

    ThumbnailQueue(ThumbnailCache cache, int workers, Delivery deliver);
    ~ThumbnailQueue();
    ThumbnailQueue(const ThumbnailQueue&) = delete;
    ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

    const ThumbnailCache& cache() const { return cache_; }

    // Asks for a thumbnail of path fitted within pixels x pixels; lower
    // urgency runs sooner. Asking again for one still waiting only changes its
    // urgency; one running or delivered is not asked again (deliveries are
    // the caller's to keep). One result per request, unless it is cancelled.
    void request(const std::string& path, int pixels, int urgency);
    // Cancels every waiting or running request for which keep is false.
    void cancelUnless(const std::function<bool(const std::string& path, int pixels)>& keep);
    void cancelAll();

    // Requests waiting or running.
    size_t outstanding() const;
    // Thumbnails read from the cache and made since the queue started.
    int readFromCache() const { return fromCache_.load(); }
    int made() const { return made_.load(); }

private:
    using Key = std::pair<std::string, int>;
    struct Job {
        int urgency = 0;
        unsigned long long order = 0;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    void runOne();
    Result work(const Key& key, const std::shared_ptr<std::atomic<bool>>& cancel);

    ThumbnailCache cache_;
    Delivery deliver_;
    QThreadPool pool_;
    mutable std::mutex mutex_;
    std::map<Key, Job> waiting_;
    std::map<Key, std::shared_ptr<std::atomic<bool>>> running_;
    unsigned long long nextOrder_ = 0;
    std::atomic<int> fromCache_{0};
    std::atomic<int> made_{0};
    std::atomic<bool> writeErrorShown_{false};
    // Results posted to the main thread check this is still alive.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace thumbs
