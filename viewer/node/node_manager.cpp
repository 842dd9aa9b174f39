#include "viewer/node/node_manager.h"

#include <QFile>
#include <QtMath>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "engine/gl/texture.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/log.h"
#include "engine/platform/dispatch.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"
#include "engine/scene.h"
#include "engine/util/display_text.h"
#include "engine/util/startup_trace.h"
#include "stage/image_to_sprite.h"
#include "stage/view_node.h"
#include "svg/svgdocument.h"
#include "svg/svgview.h"
#include "viewer/node/early_decode.h"
#include "viewer/node/early_listing.h"
#include "viewer/node/load_failure.h"
#include "viewer/util/file.h"

namespace {

// Decoded images are kept for the current file and this many on each side.
constexpr int kDecodeReach = 3;
// Neighbours laid out on each side of the current image.
constexpr int kLayoutReach = 5;
// Animation frames decoded ahead of the one shown, at most.
constexpr int kAheadFrames = 3;

std::string lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isSvgPath(std::string_view path) { return lowercase(File::extension(path)) == "svg"; }

// A sprite travelling from a worker to the main thread: deleted with the
// message when the message is dropped unrun (the application is shutting
// down), handed over when it runs.
using SpriteParcel = std::shared_ptr<std::unique_ptr<orra::ImageSprite>>;

}  // namespace

// Raster decodes waiting for the thread pool. Each pool task takes the most
// urgent job when it starts, not the one it was queued for, so urgency follows
// the current file as the user steps: the current image first (fitted, then
// full), then next, previous and further neighbours, changes of a neighbour's
// scale last. Cancelled jobs are dropped unrun. Any thread.
class NodeManager::DecodeQueue {
public:
    struct Job {
        Token token;
        std::string path;
        std::uint64_t ticket = 0;
        QSize box;
        CancelFlag cancelled;
        int index = 0;
        bool full = false;
        bool replaces = false;
    };

    void current(int index) { current_.store(index); }

    void push(Job job) {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }

    // While held, only the current image's jobs are taken: neighbours wait
    // until the first image is shown, so they do not compete with it and with
    // the window's start for the cores. Releasing returns how many jobs wait.
    void hold() { held_.store(true); }
    bool held() const { return held_.load(); }
    size_t release() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.store(false);
        return jobs_.size();
    }

    // The most urgent job still wanted; false when none is left.
    bool pop(Job* out) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(jobs_, [](const Job& job) { return job.cancelled && job.cancelled->load(); });
        const int k = current_.load();
        const bool held = held_.load();
        size_t best = jobs_.size();
        int bestRank = INT_MAX;
        for (size_t i = 0; i < jobs_.size(); ++i) {
            if (held && jobs_[i].index != k) continue;
            const int rank = rankOf(jobs_[i], k);
            if (rank < bestRank) bestRank = rank, best = i;
        }
        if (best == jobs_.size()) return false;
        *out = std::move(jobs_[best]);
        jobs_.erase(jobs_.begin() + long(best));
        return true;
    }

private:
    static int rankOf(const Job& job, int k) {
        if (job.index == k) return job.full ? 1 : 0;
        if (job.replaces) return 1000 + std::abs(job.index - k);
        const int d = job.index - k;
        return d > 0 ? 2 * d : -2 * d + 1;  // +1 -> 2, -1 -> 3, +2 -> 4 ...
    }

    std::mutex mutex_;
    std::vector<Job> jobs_;
    std::atomic<int> current_{-1};
    std::atomic<bool> held_{false};
};

NodeManager::NodeManager()
    : alive_(std::make_shared<NodeManager*>(this)), queue_(std::make_shared<DecodeQueue>()) {}

NodeManager::NodeManager(Window* window, View* view) : NodeManager() {
    window_ = window;
    view_ = view;
}

NodeManager::~NodeManager() {
    alive_.reset();
    cancelSort();
    if (!records_.empty()) clear();
}

bool NodeManager::isSupportedFile(std::string_view path) {
    if (isSvgPath(path)) return true;
    return File::isImage(path);
}

// --- Queries ---------------------------------------------------------------

int NodeManager::count() const { return files_.count(); }

int NodeManager::currentIndex() const {
    return currentFile_.empty() ? -1 : files_.indexOfFull(currentFile_);
}

const std::vector<std::string>& NodeManager::allFiles() const { return files_.all(); }

std::string NodeManager::fileAtIndex(int index) const {
    if (index < 0) return {};
    return files_.get(static_cast<unsigned>(index)).value_or(std::string());
}

mosa::ViewNode* NodeManager::nodeOfFile(std::string_view path) const {
    int index = files_.indexOf(path);
    if (index < 0) return nullptr;
    const Record* record = recordOf(files_.all()[static_cast<size_t>(index)]);
    return record ? record->node : nullptr;
}

const std::string* NodeManager::failureOf(std::string_view path) const {
    int index = files_.indexOf(path);
    if (index < 0) return nullptr;
    const Record* record = recordOf(files_.all()[static_cast<size_t>(index)]);
    return record && record->failure ? &*record->failure : nullptr;
}

mosa::ViewNode* NodeManager::getNode(std::string_view path) {
    // Nothing here creates or deletes GL objects: the placeholder is no texture.
    int index = files_.indexOf(path);
    if (index < 0) return nullptr;
    const std::string& key = files_.all()[static_cast<size_t>(index)];
    mosa::ViewNode* node = ensureNode(key);
    orra::SpriteNode* content = node->content();
    if (content->sprite()) return node;

    if (content->width() == 0) {
        // First request: the frame takes the viewport's size.
        QSizeF viewport = window_ ? window_->viewportSize() : QSizeF();
        node->size(static_cast<float>(viewport.width()), static_cast<float>(viewport.height()), 0);
        content->isFrameLossless(false);
        if (key != currentFile_) content->stop();
    }
    if (const Record* record = recordOf(key); record && record->failure) {
        // Known to fail: shown as such again, not decoded again.
        showFailure(node, key, *record->failure);
        return node;
    }
    beginRequest(key);
    asyncLoadImageFile(key);
    return node;
}

mosa::ViewNode* NodeManager::nodeAtIndex(int index) {
    if (index < 0 || index >= count()) return nullptr;
    return getNode(fileAtIndex(index));
}

mosa::ViewNode* NodeManager::current() {
    if (currentFile_.empty()) seekToFirst();
    if (currentFile_.empty()) return nullptr;
    return getNode(currentFile_);
}

mosa::ViewNode* NodeManager::prev() {
    int k = currentIndex();
    if (k <= 0) return nullptr;
    return getNode(fileAtIndex(k - 1));
}

mosa::ViewNode* NodeManager::next() {
    int k = currentIndex();
    if (k == -1 || k >= count() - 1) return nullptr;
    return getNode(fileAtIndex(k + 1));
}

mosa::ViewNode* NodeManager::first() { return nodeAtIndex(0); }
mosa::ViewNode* NodeManager::last() { return nodeAtIndex(count() - 1); }

bool NodeManager::isFirst() const { return currentIndex() == 0; }
bool NodeManager::isLast() const { return count() == currentIndex() + 1; }

// --- Navigation ------------------------------------------------------------

void NodeManager::seekToIndex(int index) {
    currentFile_ = fileAtIndex(index);
    if (!firstShown_) queue_->hold();
    mosa::ViewNode* node = current();
    // Shown already (attached at once, or known to fail): neighbours may start.
    if (node && !currentFile_.empty() && !isLoading(currentFile_)) firstShown();
    if (node && node->autoplay()) node->content()->play();

    int k = currentIndex(), n = count();
    queue_->current(k);
    if (k < 0) return;
    records_[currentFile_].shownAt = ++showClock_;
    int lo = k > kDecodeReach ? k - kDecodeReach : 0;
    int hi = k + kDecodeReach < n ? k + kDecodeReach : n - 1;
    // Requests go out nearest first, next before previous.
    for (int d = 1; d <= kDecodeReach; ++d) {
        if (k + d <= hi) nodeAtIndex(k + d);
        if (k - d >= lo) nodeAtIndex(k - d);
    }
    // Everything else gives its image back, so memory stays bounded however
    // large the folder is. Only the nodes holding an image are visited.
    std::vector<std::string> outside, inside;
    for (const std::string& path : loaded_) {
        const int i = files_.indexOfFull(path);
        (i < lo || i > hi ? outside : inside).push_back(path);
    }
    for (const std::string& path : outside) release(path);
    for (const std::string& path : inside) refreshScale(path);
}

void NodeManager::seekToFile(std::string_view path) {
    int index = files_.indexOf(path);
    if (index >= 0) seekToIndex(index);
}

void NodeManager::seekToFirst() {
    if (count() > 0)
        seekToIndex(0);
    else
        currentFile_.clear();
}

void NodeManager::seekToLast() {
    if (count() > 0)
        seekToIndex(count() - 1);
    else
        currentFile_.clear();
}

void NodeManager::seekToPrev() {
    if (isFirst())
        currentFile_.clear();
    else
        seekToIndex(currentIndex() - 1);
}

void NodeManager::seekToNext() {
    if (isLast())
        currentFile_.clear();
    else
        seekToIndex(currentIndex() + 1);
}

// --- Building the list -----------------------------------------------------

void NodeManager::addFile(std::string_view path) {
    std::string p = File::fullpath(path);
    if (p.empty()) return;
    if (File::isdir(p)) {
        addDir(p);
    } else if (isSupportedFile(p)) {
        addDir(File::dirname(p));
        // The folder listing skips hidden names and may be unreadable; the
        // file the user opened is shown all the same.
        if (!files_.contains(p)) files_.add(p);
    } else {
        files_.add(p);
    }
    seekToFile(p);
}

void NodeManager::addFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) files_.add(File::fullpath(path));
    // Files named one by one keep the order they were given in, unless
    // another order was asked for.
    if (listOptions_.order != SortOrder{}) orderPending_ = true;
}

std::vector<std::string> NodeManager::listImages(std::string_view dir, std::string* error) {
    std::vector<std::string> images;
    for (const std::string& path : File::listFiles(dir, error)) {
        if (File::basename(path).starts_with('.')) continue;
        if (isSupportedFile(path)) images.push_back(File::fullpath(path));
    }
    return images;
}

void NodeManager::addDir(std::string_view dir) {
    // Listed already when the launch opened this folder (or an image in it).
    std::vector<std::string> images;
    std::optional<EarlyListing::Listing> early = EarlyListing::take(dir);
    if (early && !listOptions_.recursive) {
        images = std::move(early->images);
        folderError_ = std::move(early->error);
    } else {
        images = listFolder(dir, listOptions_.recursive, &folderError_);
    }
    if (sortWanted()) orderPending_ = true;
    if (!folderError_.empty())
        logLoadError(__FILE__, __LINE__, File::trimpath(dir),
                     "cannot list the folder: " + folderError_);
    for (const std::string& path : images) files_.add(path);
}

NodeManager::Record* NodeManager::recordOf(const std::string& path) {
    auto it = records_.find(path);
    return it == records_.end() ? nullptr : &it->second;
}

const NodeManager::Record* NodeManager::recordOf(const std::string& path) const {
    auto it = records_.find(path);
    return it == records_.end() ? nullptr : &it->second;
}

NodeManager::Request& NodeManager::pendingOf(const std::string& path) {
    Record& record = records_[path];
    if (!record.pending) record.pending.emplace();
    return *record.pending;
}

mosa::ViewNode* NodeManager::ensureNode(const std::string& path) {
    Record& record = records_[path];
    if (record.node) return record.node;
    auto* node = new mosa::ViewNode();
    node->hide();
    node->imageContent()->checker(checker_);
    record.node = node;
    if (orra::Scene* scene = view_ ? view_->scene() : nullptr) scene->addNode(node);
    return node;
}

void NodeManager::clear() {
    makeContextCurrent();
    // In list order, the order the nodes entered the scene: each one is then
    // found at the front of the scene's list, and a large folder clears in
    // linear time.
    for (const std::string& path : files_.all()) {
        Record* record = recordOf(path);
        if (!record || !record->node) continue;
        record->node->removeFromParent();
        delete record->node;
        record->node = nullptr;
    }
    for (auto& [path, record] : records_) {
        if (record.node) {
            record.node->removeFromParent();
            delete record.node;
        }
        if (record.pending && record.pending->cancelled) record.pending->cancelled->store(true);
    }
    records_.clear();
    pruneRetired();
    for (mosa::ViewNode* node : retired_) {
        node->removeFromParent();
        delete node;
    }
    retired_.clear();
    folderError_.clear();
    loaded_.clear();
    files_.clear();
    currentFile_.clear();
    firstShown_ = false;
    cancelSort();
    orderPending_ = false;
}

// --- Loading ---------------------------------------------------------------

std::uint64_t NodeManager::beginRequest(const std::string& path) {
    mosa::ViewNode* node = records_.at(path).node;
    orra::SpriteNode* content = node->content();
    // The placeholder would reset the content's size; a node reloaded after a
    // release keeps its image size, and with it its zoom.
    orra::Vector3 size = content->size();
    content->sprite(new orra::Sprite());
    content->size(size);
    // Nothing to show yet: no checker either.
    node->imageContent()->hasAlpha(false);
    records_.at(path).partial = false;
    cancelRequest(path);
    Request& request = pendingOf(path);
    request.ticket = nextTicket_++;
    request.cancelled = std::make_shared<std::atomic<bool>>(false);
    loaded_.insert(path);
    return request.ticket;
}

void NodeManager::requestReplacement(const std::string& path, bool full) {
    cancelRequest(path);
    Request& request = pendingOf(path);
    request.ticket = nextTicket_++;
    request.cancelled = std::make_shared<std::atomic<bool>>(false);
    request.replaces = true;
    request.full = full;
    asyncLoadImageFile(path);
}

void NodeManager::cancelRequest(const std::string& path) {
    Record* record = recordOf(path);
    if (!record || !record->pending) return;
    if (record->pending->cancelled) record->pending->cancelled->store(true);
    record->pending.reset();
}

bool NodeManager::isLoading(std::string_view path) const {
    const Record* record = recordOf(std::string(path));
    return record && record->pending;
}

QSize NodeManager::displayBox() const {
    // The window's viewport is measured in device pixels already.
    QSizeF viewport = window_ ? window_->viewportSize() : QSizeF();
    const QSize box(qCeil(viewport.width()), qCeil(viewport.height()));
    return box.isEmpty() ? QSize() : box;
}

void NodeManager::asyncLoadImageFile(std::string_view path) {
    int index = files_.indexOf(path);
    if (index < 0) return;
    std::string key = files_.all()[static_cast<size_t>(index)];
    Request& request = pendingOf(key);
    if (request.ticket == 0) request.ticket = nextTicket_++;
    if (!request.cancelled) request.cancelled = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t ticket = request.ticket;
    Token token = alive_;

    if (isSvgPath(key)) {
        loadSvg(key, ticket, request.drawSize);
        return;
    }
    DecodeQueue::Job job;
    job.token = token;
    job.path = key;
    job.ticket = ticket;
    job.box = request.full ? QSize() : displayBox();
    job.cancelled = request.cancelled;
    job.index = index;
    job.full = request.full;
    job.replaces = request.replaces;
    // The launch decoded this image already, or is decoding it: taken here
    // when done, else by the worker, which waits for it instead of decoding again.
    if (!request.full && !request.replaces && EarlyDecode::pending(key)) {
        if (orra::ImageSprite* sprite = EarlyDecode::take(key, job.box, false)) {
            attachImage(key, ticket, sprite);
            return;
        }
    }
    queue_->current(currentIndex());
    queue_->push(std::move(job));
    dispatchDecodes(1);
}

void NodeManager::dispatchDecodes(size_t count) {
    // One pool task per job; each runs whichever job is most urgent by then.
    std::shared_ptr<DecodeQueue> queue = queue_;
    for (size_t i = 0; i < count; ++i)
        orra::dispatchBackground([queue] {
            DecodeQueue::Job next;
            if (queue->pop(&next))
                decodeInBackground(std::move(next.token), std::move(next.path), next.ticket,
                                   next.box, std::move(next.cancelled));
        });
}

void NodeManager::firstShown() {
    if (firstShown_) return;
    firstShown_ = true;
    // Neighbours held back until now each get a pool task.
    dispatchDecodes(queue_->release());
    if (orderPending_) sortList();
}

void NodeManager::loadSvg(const std::string& path, std::uint64_t ticket, QSize size) {
    // The view deletes itself once its one job has reported, whether or not
    // the manager is still there.
    auto* svg = new SVGView();
    Token token = alive_;
    const bool redraw = size.isValid() && !size.isEmpty();
    auto done = [svg, token, path, ticket, redraw](const SVGViewLoadResult& job) {
        QImage image = svg->snapshot();
        svg->close();
        svg->deleteLater();
        if (token.expired()) return;
        // A file that failed to render leaves an empty snapshot.
        orra::ImageSprite* sprite = image.isNull() ? nullptr : mosa::imageToSprite(image);
        image = QImage();  // the sprite's source holds the pixels now
        if (!sprite && redraw) {
            // Drawing again at another size failed: the image shown stays.
            orra::dispatchMain([token, path, ticket] {
                if (std::shared_ptr<NodeManager*> alive = token.lock()) {
                    Record* record = (*alive)->recordOf(path);
                    if (record && record->pending && record->pending->ticket == ticket)
                        record->pending.reset();
                }
            });
            return;
        }
        if (!sprite) {
            const std::string reason = "not a valid SVG image";
            logLoadError(__FILE__, __LINE__, path, reason);
            deliverFailure(token, path, ticket, reason);
            return;
        }
        // The image measures its natural size, whatever number of pixels it
        // was drawn with: zoom and "actual size" refer to that.
        if (job.naturalSize.width() >= 1 && job.naturalSize.height() >= 1) {
            sprite->width(float(job.naturalSize.width()));
            sprite->height(float(job.naturalSize.height()));
        }
        deliverImage(token, path, ticket, sprite);
    };
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    if (redraw) {
        svg->loadSVGFile(file, QSizeF(size), QPointF(0, 0), done);
    } else {
        // First shown fitted to the window, never enlarged: drawn at that size.
        svg->drawLimit(displayBox());
        svg->loadSVGFile(file, done);
    }
}

void NodeManager::decodeInBackground(Token token, std::string path, std::uint64_t ticket, QSize box,
                                     CancelFlag cancelled) {
    // The image left the window while this waited in the queue.
    if (cancelled && cancelled->load()) return;
    if (orra::ImageSprite* early = EarlyDecode::take(path, box, true)) {
        deliverImage(std::move(token), std::move(path), ticket, early, std::move(cancelled));
        return;
    }
    orra::startup_trace::mark("decode_started");
    std::string reason;
    orra::ImageSource* source = orra::ImageSource::createWithFile(path.c_str(), &reason);
    // A file the decoder opens but finds no image in is as much a failure as
    // one it cannot open: there is nothing to show.
    if (source && source->count() == 0) reason = "the file holds no image";
    orra::ImageSprite* sprite = source && source->count() > 0
                                    ? orra::ImageSprite::createWithCGImageSource(source)
                                    : nullptr;
    if (!sprite) {
        if (source && source->count() > 0)
            reason = "out of memory";
        else
            delete source;
        logLoadError(__FILE__, __LINE__, path, reason);
        deliverFailure(std::move(token), std::move(path), ticket, std::move(reason));
        return;
    }
    if (orra::ImageSource* source = sprite->source()) {
        if (box.isValid()) source->decodeToFit(box.width(), box.height());
        source->cancelFlag(cancelled);
    }
    deliverImage(std::move(token), std::move(path), ticket, sprite, std::move(cancelled));
}

void NodeManager::onImageReady(std::string_view path, orra::ImageSprite* sprite) {
    std::string key(path);
    const Record* record = recordOf(key);
    std::uint64_t ticket = record && record->pending ? record->pending->ticket : 0;
    deliverImage(alive_, std::move(key), ticket, sprite);
}

void NodeManager::deliverImage(Token token, std::string path, std::uint64_t ticket,
                               orra::ImageSprite* sprite, CancelFlag cancelled) {
    // The first frame is decoded here, off the main thread; only the texture
    // upload is left for the main thread.
    if (!(cancelled && cancelled->load())) sprite->loadImageAtFrame(0);
    orra::startup_trace::mark("decoded");
    if (cancelled && cancelled->load()) {
        // Stopped, or finished for an image that has left the window.
        delete sprite;
        return;
    }
    if (!sprite->hasBitmapAtFrame(0) && !sprite->hasTextureAtFrame(0) && sprite->frames() > 0) {
        // The header read but the pixels did not: the file fails here, once,
        // instead of being decoded again at every frame the node is drawn.
        std::string reason = sprite->source() && !sprite->source()->error().empty()
                                 ? sprite->source()->error()
                                 : std::string("damaged image data");
        delete sprite;
        logLoadError(__FILE__, __LINE__, path, reason);
        deliverFailure(std::move(token), std::move(path), ticket, std::move(reason));
        return;
    }
    SpriteParcel parcel = std::make_shared<std::unique_ptr<orra::ImageSprite>>(sprite);
    orra::dispatchMain([token = std::move(token), path = std::move(path), ticket, parcel] {
        std::shared_ptr<NodeManager*> alive = token.lock();
        if (!alive) return;
        (*alive)->attachImage(path, ticket, parcel->release());
    });
}

void NodeManager::attachImage(const std::string& path, std::uint64_t ticket,
                              orra::ImageSprite* sprite) {
    std::unique_ptr<orra::ImageSprite> owned(sprite);
    Record* record = recordOf(path);
    mosa::ViewNode* node = nodeOfFile(path);
    // A node released (or cleared) since the request does not take the late
    // image: it would sit outside the decoded range for good. The sprite has
    // no texture yet, so dropping it needs no GL.
    if (!node || !record || !record->pending || record->pending->ticket != ticket) return;
    const Request request = *record->pending;
    record->pending.reset();
    if (orra::ImageSource* source = sprite->source()) source->cancelFlag(nullptr);

    orra::SpriteNode* content = node->content();
    // What the image will hold as textures, and what it replaces.
    const orra::Vector3 held = sprite->heldSize();
    long long incoming =
        orra::TextureMemory::bytesFor(int(held.x), int(held.y), sprite->frames() == 1);
    if (sprite->frames() > 1) incoming *= std::min(sprite->frames(), sprite->frameWindow());
    long long outgoing = 0;
    if (auto* old = dynamic_cast<orra::ImageSprite*>(content->sprite()))
        for (int i = 0; i < old->frames(); ++i)
            if (old->hasTextureAtFrame(i)) outgoing += old->textureAtFrame(i)->bytes();

    makeContextCurrent();
    if (!makeRoom(incoming - outgoing, path) && path != currentFile_) {
        // No room without giving up images shown more recently: a first load
        // leaves the node empty (it is asked for again at the next step), a
        // change of scale keeps what the node shows.
        if (!request.replaces) release(path);
        return;
    }
    float w = content->width();
    orra::Vector3 size = content->size();
    const orra::ImageSource* source = sprite->source();
    node->imageContent()->hasAlpha(source && source->hasAlpha());
    record->partial = source && source->partial();
    content->sprite(owned.release());
    // A change of scale keeps the zoom: the content keeps its size.
    if (request.replaces) content->size(size);
    // An animation's next frames are decoded on a worker while one shows;
    // a frame the worker has not finished is never decoded on this thread.
    if (sprite->frames() > 1) {
        sprite->waitsForFrames(false);
        sprite->decodeAhead(std::clamp(sprite->frameWindow() - 1, 1, kAheadFrames));
    }
    // Upload now rather than inside the next frame.
    sprite->textureAtFrame(0);
    // An SVG's pixels are drawn again from the file when its size changes:
    // the copy its source holds is not needed once uploaded.
    if (isSvgPath(path)) sprite->dropSource();
    orra::startup_trace::mark("attached");
    loaded_.insert(path);
    record->shownAt = ++showClock_;
    // First display: fitted, never enlarged.
    if (w == 0) node->setContentToBestSize();
    refreshScale(path);
    if (window_) window_->updateTitle();
    if (path == currentFile_) firstShown();
}

void NodeManager::deliverFailure(Token token, std::string path, std::uint64_t ticket,
                                 std::string reason) {
    orra::dispatchMain(
        [token = std::move(token), path = std::move(path), ticket, reason = std::move(reason)] {
            std::shared_ptr<NodeManager*> alive = token.lock();
            if (!alive) return;
            (*alive)->attachFailure(path, ticket, reason);
        });
}

void NodeManager::attachFailure(const std::string& path, std::uint64_t ticket,
                                const std::string& reason) {
    Record* record = recordOf(path);
    mosa::ViewNode* node = nodeOfFile(path);
    if (!node || !record || !record->pending || record->pending->ticket != ticket) return;
    const bool replaces = record->pending->replaces;
    record->pending.reset();
    if (replaces && dynamic_cast<orra::ImageSprite*>(node->content()->sprite())) {
        // The larger decode failed where the smaller one worked: the image
        // shown stays, and is not asked for larger again.
        record->noLarger = true;
        return;
    }
    record->failure = reason;
    makeContextCurrent();
    showFailure(node, path, reason);
    if (window_) window_->updateTitle();
    if (path == currentFile_) firstShown();
}

void NodeManager::showFailure(mosa::ViewNode* node, const std::string& path,
                              const std::string& reason) {
    const orra::Color color = window_ ? window_->textColor() : orra::Color(1, 1, 1, 1);
    // Drawn in device pixels, as the scene counts them.
    const double ratio = window_ ? window_->pixelRatio() : 1.0;
    orra::ImageSprite* sprite =
        mosa::imageToSprite(load_failure::image(path, reason, color, 900, ratio));
    if (!sprite) return;
    orra::SpriteNode* content = node->content();
    content->sprite(sprite);
    // The picture of the failure has its own transparent background.
    node->imageContent()->hasAlpha(false);
    // The size of the picture, not of the image that never came, and at 100 %.
    content->size(sprite->size());
    node->setContentToBestSize();
    // Held like an image: given back when the node leaves the decode range.
    loaded_.insert(path);
}

void NodeManager::refreshScale(const std::string& path) {
    if (isSvgPath(path)) {
        refreshSvgScale(path);
        return;
    }
    mosa::ViewNode* node = nodeOfFile(path);
    auto* sprite = node ? dynamic_cast<orra::ImageSprite*>(node->content()->sprite()) : nullptr;
    const Record* record = recordOf(path);
    const bool current = path == currentFile_;
    if (!sprite) return;  // no image yet: its first load is under way
    if (record && record->pending) {
        // A change of scale asked for when the node had the other role.
        if (record->pending->replaces && record->pending->full != current)
            cancelRequest(path);
        else
            return;
    }
    if (sprite->frames() != 1) return;  // animations are decoded at full size
    if (current) {
        // The fitted pixels serve until the image is shown larger than they
        // are: zoomed in, or at its actual size.
        if (sprite->isReduced() && showsMoreThanHeld(node, sprite) &&
            !(record && record->noLarger))
            requestReplacement(path, true);
        return;
    }
    if (sprite->isReduced()) return;
    // A full-size image that is no longer current goes back to the window's
    // scale when that saves most of its memory.
    const QSize box = displayBox();
    if (!box.isValid() || sprite->width() <= 0 || sprite->height() <= 0) return;
    const double fit = std::min(
        {box.width() / double(sprite->width()), box.height() / double(sprite->height()), 1.0});
    if (fit <= 0.5) requestReplacement(path, false);
}

void NodeManager::refreshCurrentScale() {
    if (!currentFile_.empty()) refreshScale(currentFile_);
}

bool NodeManager::showsMoreThanHeld(const mosa::ViewNode* node, const orra::ImageSprite* sprite) {
    const orra::Vector3 held = sprite->heldSize();
    if (held.x < 1 || held.y < 1) return false;
    // The content is measured in device pixels; a hundredth spares the
    // rounding of a fit that the held pixels cover exactly.
    return node->contentWidth() > held.x * 1.01f || node->contentHeight() > held.y * 1.01f;
}

QSize NodeManager::svgDrawSize(QSizeF shown) {
    QSize size = SVGDocument::cappedSize(shown.width(), shown.height());
    if (size.isEmpty()) return {};
    const int side = orra::Texture::maxSize();
    if (side > 0 && (size.width() > side || size.height() > side))
        size = size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const long long room = orra::TextureMemory::budget() / 4;
    const long long bytes = orra::TextureMemory::bytesFor(size.width(), size.height(), true);
    if (bytes > room) {
        const double k = std::sqrt(double(room) / double(bytes));
        size = QSize(std::max(1, int(size.width() * k)), std::max(1, int(size.height() * k)));
    }
    return size;
}

void NodeManager::refreshSvgScale(const std::string& path) {
    mosa::ViewNode* node = nodeOfFile(path);
    auto* sprite = node ? dynamic_cast<orra::ImageSprite*>(node->content()->sprite()) : nullptr;
    // No image yet, or a drawing under way: its arrival checks again.
    const Record* record = recordOf(path);
    if (!sprite || !record || record->pending || record->failure) return;
    makeContextCurrent();  // the texture size limit is the GL's
    const QSize want = svgDrawSize(QSizeF(node->contentWidth(), node->contentHeight()));
    const orra::Vector3 held = sprite->heldSize();
    if (want.isEmpty() || held.x < 1 || held.y < 1) return;
    // Sharp once more than a tenth larger on screen than held; drawn smaller
    // again once held at more than twice the size shown.
    const double ratio = std::max(want.width() / double(held.x), want.height() / double(held.y));
    if (ratio > 1.1 || ratio < 0.5) {
        cancelRequest(path);
        Request& request = pendingOf(path);
        request.ticket = nextTicket_++;
        request.cancelled = std::make_shared<std::atomic<bool>>(false);
        request.replaces = true;
        request.drawSize = want;
        asyncLoadImageFile(path);
    }
}

void NodeManager::release(const std::string& path) {
    cancelRequest(path);
    loaded_.erase(path);
    Record* record = recordOf(path);
    if (!record || !record->node) return;
    record->shownAt = 0;
    orra::SpriteNode* content = record->node->content();
    if (!content->sprite()) return;
    // Only an image holds textures (and a checker tile); a placeholder goes without GL.
    if (dynamic_cast<orra::ImageSprite*>(content->sprite())) {
        makeContextCurrent();
        record->node->imageContent()->dropTile();
    }
    content->sprite(nullptr);
}

bool NodeManager::isPartial(std::string_view path) const {
    const Record* record = recordOf(std::string(path));
    return record && record->partial;
}

void NodeManager::checker(const std::optional<mosa::CheckerColors>& colors) {
    checker_ = colors;
    for (auto& [path, record] : records_)
        if (record.node) record.node->imageContent()->checker(colors);
    for (mosa::ViewNode* node : retired_) node->imageContent()->checker(colors);
}

bool NodeManager::makeRoom(long long bytes, const std::string& keep) {
    const long long budget = orra::TextureMemory::budget();
    while (orra::TextureMemory::used() + bytes > budget) {
        const std::string* victim = nullptr;
        std::uint64_t oldest = UINT64_MAX;
        for (const std::string& path : loaded_) {
            if (path == currentFile_ || path == keep) continue;
            // Placeholders hold no memory.
            const Record* record = recordOf(path);
            if (!record || !record->node ||
                !dynamic_cast<orra::ImageSprite*>(record->node->content()->sprite()))
                continue;
            const std::uint64_t at = record->shownAt;
            if (at < oldest) oldest = at, victim = &path;
        }
        if (!victim) return false;
        const std::string path = *victim;
        release(path);
    }
    return true;
}

void NodeManager::freeNodeAtIndex(int index) {
    std::string path = fileAtIndex(index);
    if (!nodeOfFile(path)) return;
    release(path);
}

// --- Layout ----------------------------------------------------------------

void NodeManager::updateVisibleNodes() {
    pruneRetired();
    mosa::ViewNode* cur = current();
    if (!cur) return;
    QSizeF viewport = window_ ? window_->viewportSize() : QSizeF();
    float w = static_cast<float>(viewport.width()), h = static_cast<float>(viewport.height());
    float padding = window_ ? window_->padding() : 0;
    int k = currentIndex(), n = count();
    int lo = std::max(k - kLayoutReach, 0);
    int hi = k + kLayoutReach < n ? k + kLayoutReach : n - 1;

    cur->z(0);
    cur->resize(w, h);
    cur->show();
    for (int i = lo; i <= hi; ++i) {
        if (i == k) continue;
        mosa::ViewNode* node = ensureNode(fileAtIndex(i));
        // Earlier files lie deeper, so a neighbour sliding in passes behind
        // the one it replaces consistently.
        node->z(static_cast<float>(k + kLayoutReach - i) * 0.1f);
        node->resize(w, h);
        node->content()->pause();
    }

    float edge = cur->xLeft();
    for (int i = k - 1; i >= lo; --i) {
        mosa::ViewNode* node = nodeOfFile(fileAtIndex(i));
        if (!node) continue;
        node->x(0);
        node->x(edge - padding - node->xRight());
        edge = node->xLeft();
        if (node->xRight() <= -w * 0.5f) node->hide();
    }
    edge = cur->xRight();
    for (int i = k + 1; i <= hi; ++i) {
        mosa::ViewNode* node = nodeOfFile(fileAtIndex(i));
        if (!node) continue;
        node->x(0);
        node->x(edge + padding - node->xLeft());
        edge = node->xRight();
        if (node->xLeft() >= w * 0.5f) node->hide();
    }
}

// --- Helpers ---------------------------------------------------------------

void NodeManager::makeContextCurrent() {
    if (view_) view_->makeContextCurrent();
}

void NodeManager::logLoadError(const char* sourceFile, int line, std::string_view path,
                               std::string_view reason) {
    std::string_view file(sourceFile);
    if (size_t slash = file.rfind('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    QByteArray time = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz").toUtf8();
    std::string text = time.toStdString() + " [ERROR] " + std::string(file) + "(" +
                       std::to_string(line) + "): failed to load " + orra::displayText(path);
    if (!reason.empty()) text += ": " + orra::displayText(reason);
    text += "\n";
    // One write per line, so lines from several workers never interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// --- Changes on the disk -----------------------------------------------------

void NodeManager::forget(const std::string& path) {
    cancelRequest(path);
    loaded_.erase(path);
    auto it = records_.find(path);
    if (it == records_.end()) return;
    if (it->second.node) retired_.push_back(it->second.node);
    records_.erase(it);
    pruneRetired();
}

void NodeManager::pruneRetired() {
    if (retired_.empty()) return;
    std::erase_if(retired_, [this](mosa::ViewNode* node) {
        if (node->hasAnimations()) return false;
        makeContextCurrent();
        node->removeFromParent();
        delete node;
        return true;
    });
}

void NodeManager::removeFile(std::string_view path) {
    const std::string p = File::fullpath(path);
    const int index = files_.indexOfFull(p);
    if (index < 0) return;
    forget(p);
    files_.remove(p);
    if (p != currentFile_) return;
    currentFile_.clear();
    if (count() > 0) seekToIndex(std::min(index, count() - 1));
}

void NodeManager::insertFile(std::string_view path, int index) {
    const std::string p = File::fullpath(path);
    if (p.empty() || files_.contains(p)) return;
    std::vector<std::string> files = files_.all();
    files.insert(files.begin() + std::clamp(index, 0, static_cast<int>(files.size())), p);
    replaceFiles(files);
}

void NodeManager::replaceFiles(const std::vector<std::string>& files) {
    const int index = currentIndex();
    FileList next;
    next.files(files);
    for (const std::string& path : files_.all())
        if (!next.contains(path)) forget(path);
    files_ = std::move(next);
    if (currentFile_.empty()) return;
    if (files_.contains(currentFile_)) {
        // Neighbours may have come or gone: decode the ones now in reach.
        seekToIndex(currentIndex());
    } else {
        currentFile_.clear();
        if (count() > 0) seekToIndex(std::min(index, count() - 1));
    }
}

void NodeManager::reloadFile(std::string_view path) {
    const std::string p = File::fullpath(path);
    if (!files_.contains(p)) return;
    // A file rewritten may have another size: a new node takes it fitted.
    forget(p);
    if (!currentFile_.empty()) seekToIndex(currentIndex());
}
