/*
 * Schedules thumbnail work on a private thread pool. request() records a job in waiting_ under the
 * mutex and posts one pool task. Each task, in runOne, takes the most urgent waiting job, moves it
 * to running_, and does the cache lookup or making in work() outside the lock. It then posts the
 * result to the main thread. Cancelling sets a job's shared atomic flag, which both the decoder
 * and the delivery check, and the alive_ token stops deliveries once the queue is destroyed.
 */
#include "thumbs/thumbnail_queue.h"

#include <unistd.h>

#include <QMimeDatabase>
#include <cstdio>

#include "engine/platform/dispatch.h"
#include "thumbs/thumbnail_maker.h"

namespace thumbs {

ThumbnailQueue::ThumbnailQueue(ThumbnailCache cache, int workers, Delivery deliver)
    : cache_(std::move(cache)), deliver_(std::move(deliver)) {
    // At least one worker, so a zero or negative count still makes progress.
    pool_.setMaxThreadCount(std::max(1, workers));
}

ThumbnailQueue::~ThumbnailQueue() {
    // Dropping alive_ first makes any delivery already posted to the main thread return without
    // touching deliver_; waitForDone then keeps workers from using members being destroyed.
    alive_.reset();
    cancelAll();
    pool_.waitForDone();
}

void ThumbnailQueue::request(const std::string& path, int pixels, int urgency) {
    Key key{path, pixels};
    {
        std::lock_guard lock(mutex_);
        // A running key is not started again, and a waiting duplicate only takes the new urgency
        // while keeping its order among equals.
        if (running_.count(key)) return;
        auto it = waiting_.find(key);
        if (it != waiting_.end()) {
            it->second.urgency = urgency;
            return;
        }
        // nextOrder_ breaks urgency ties first come, first served.
        waiting_.emplace(key, Job{urgency, nextOrder_++, std::make_shared<std::atomic<bool>>(false)});
    }
    // Each posted run takes whichever request is most urgent by then.
    orra::dispatchBackground([this] { runOne(); }, &pool_);
}

void ThumbnailQueue::cancelUnless(const std::function<bool(const std::string&, int)>& keep) {
    std::lock_guard lock(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (keep(it->first.first, it->first.second)) {
            ++it;
        } else {
            it->second.cancel->store(true);
            it = waiting_.erase(it);
        }
    }
    for (auto it = running_.begin(); it != running_.end();) {
        if (keep(it->first.first, it->first.second)) {
            ++it;
        } else {
            // Erasing the running entry lets a later request for the same key start a fresh job
            // while this one winds down.
            it->second->store(true);
            it = running_.erase(it);
        }
    }
}

void ThumbnailQueue::cancelAll() {
    cancelUnless([](const std::string&, int) { return false; });
}

size_t ThumbnailQueue::outstanding() const {
    std::lock_guard lock(mutex_);
    return waiting_.size() + running_.size();
}

void ThumbnailQueue::runOne() {
    Key key;
    std::shared_ptr<std::atomic<bool>> cancel;
    {
        std::lock_guard lock(mutex_);
        auto best = waiting_.end();
        // Lowest urgency wins, then lowest order: among urgency 2 (order 5), urgency 2 (order 3)
        // and urgency 4, the order-3 job runs.
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
            if (best == waiting_.end() || it->second.urgency < best->second.urgency ||
                (it->second.urgency == best->second.urgency && it->second.order < best->second.order))
                best = it;
        if (best == waiting_.end()) return;  // cancelled meanwhile
        key = best->first;
        cancel = best->second.cancel;
        // Moving the job to running_ before unlocking keeps request() from queueing the same key
        // again while it runs.
        running_[key] = cancel;
        waiting_.erase(best);
    }
    Result result = work(key, cancel);
    {
        std::lock_guard lock(mutex_);
        auto it = running_.find(key);
        // Only this job's own entry is removed: after a cancel and a new request for the key,
        // running_ may hold a newer job's flag.
        if (it != running_.end() && it->second == cancel) running_.erase(it);
    }
    // The flag is checked again on the main thread, because a cancel can arrive after the result
    // is posted.
    if (cancel->load()) return;
    std::weak_ptr<int> alive = alive_;
    orra::dispatchMain([this, alive, cancel, result = std::move(result)] {
        if (alive.expired() || cancel->load()) return;
        deliver_(result);
    });
}

ThumbnailQueue::Result ThumbnailQueue::work(const Key& key, const std::shared_ptr<std::atomic<bool>>& cancel) {
    Result r;
    r.path = key.first;
    r.pixels = key.second;
    auto fail = [&](std::string why) {
        r.failed = true;
        r.error = std::move(why);
        return r;
    };
    if (cache_.contains(r.path)) return fail("a file of the thumbnail cache");
    std::optional<SourceInfo> info = sourceInfo(r.path);
    if (!info) return fail("not a regular file");
    // Making at the bucket size lets the stored thumbnail serve every request in that bucket:
    // pixels 300 makes a 512 thumbnail that is then scaled to fit 300.
    int bucket = ThumbnailCache::bucketFor(r.pixels);
    QImage cached = cache_.find(*info, r.pixels);
    if (!cached.isNull()) {
        // A cached thumbnail may come from a larger bucket, so it is scaled down to the requested
        // box.
        QSize fit = fittedSize(cached.width(), cached.height(), r.pixels);
        r.image = fit == cached.size() ? cached : cached.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        r.fromCache = true;
        ++fromCache_;
        return r;
    }
    // A failure recorded for this same URI and mtime skips the decode.
    if (cache_.hasFailure(*info)) return fail("not an image Mura can read");
    MadeThumbnail made = makeThumbnail(r.path, bucket, cancel);
    // A cancelled make returns a result that is neither failed nor holding an image.
    if (made.cancelled) return r;
    // Only a file that could be read and still failed is recorded: a
    // permission or a missing disk may change without the file changing.
    if (made.image.isNull()) {
        if (::access(r.path.c_str(), R_OK) == 0) cache_.storeFailure(*info);
        return fail(made.error);
    }
    ++made_;
    std::string mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(r.path)).name().toStdString();
    std::string error;
    // A failed cache write does not fail the request: the image is still delivered, and the
    // exchange prints the error to stderr only once.
    if (!cache_.store(*info, bucket, made.image, mime, &error) && !writeErrorShown_.exchange(true))
        std::fprintf(stderr, "cannot write thumbnails: %s\n", error.c_str());
    QSize fit = fittedSize(made.image.width(), made.image.height(), r.pixels);
    r.image = fit == made.image.size() ? made.image
                                       : made.image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return r;
}

}  // namespace thumbs
