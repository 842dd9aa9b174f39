// The order of the list: sorting it on a worker and listing folder trees.

#include <QThreadPool>
#include <unordered_set>

#include "engine/platform/dispatch.h"
#include "viewer/node/node_manager.h"
#include "viewer/util/file.h"
#include "viewer/util/folder_tree.h"
#include "viewer/util/serial_pool.h"

namespace {

// Sorts run one at a time on a thread of their own, so that reading the dates
// of a large folder never takes a decode's place on the global pool. The
// sort spreads its reading over threads of its own (sortedFiles).
QThreadPool* sortPool() {
    static QThreadPool* pool = makeSerialPool();
    return pool;
}

}  // namespace

std::vector<std::string> NodeManager::listFolder(std::string_view dir, bool recursive,
                                                 std::string* error) {
    if (!recursive) return listImages(dir, error);
    std::vector<std::string> images = FolderTree::list(
        dir, [](const std::string& path) { return isSupportedFile(path); }, error);
    for (std::string& path : images) path = File::fullpath(path);
    return images;
}

bool NodeManager::sortWanted() const {
    // A folder lists in file-manager order already (a tree folder by folder).
    return listOptions_.order != SortOrder{};
}

void NodeManager::cancelSort() {
    if (sortCancel_) sortCancel_->store(true);
    sortCancel_.reset();
    ++sortGeneration_;
}

void NodeManager::sortList() {
    orderPending_ = false;
    cancelSort();
    if (files_.count() < 2) return;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    sortCancel_ = cancelled;
    const std::uint64_t generation = sortGeneration_;
    Token token = alive_;
    orra::dispatchBackground(
        [token, cancelled, generation, files = files_.all(), order = listOptions_.order] {
            std::optional<std::vector<std::string>> sorted =
                sortedFiles(files, order, cancelled.get());
            if (!sorted) return;
            orra::dispatchMain([token, generation, sorted = std::move(*sorted)] {
                if (std::shared_ptr<NodeManager*> alive = token.lock())
                    (*alive)->applyOrder(generation, sorted);
            });
        },
        sortPool());
}

void NodeManager::applyOrder(std::uint64_t generation, const std::vector<std::string>& sorted) {
    if (generation != sortGeneration_) return;  // cancelled, or another sort since
    sortCancel_.reset();
    // Files that came or went while the sort ran: gone ones are left out, new
    // ones go at the end (a later listing sorts them in).
    std::vector<std::string> next;
    next.reserve(static_cast<size_t>(files_.count()));
    std::unordered_set<std::string> placed;
    for (const std::string& path : sorted)
        if (files_.contains(path) && placed.insert(path).second) next.push_back(path);
    for (const std::string& path : files_.all())
        if (!placed.count(path)) next.push_back(path);
    if (next == files_.all()) return;
    replaceFiles(next);
    if (window_) window_->listReordered();
}

void NodeManager::updateFiles(const std::vector<std::string>& files) {
    if (!sortWanted()) {
        replaceFiles(files);
        return;
    }
    const std::unordered_set<std::string> wanted(files.begin(), files.end());
    std::vector<std::string> next;
    next.reserve(files.size());
    for (const std::string& path : files_.all())
        if (wanted.count(path)) next.push_back(path);
    bool added = false;
    for (const std::string& path : files)
        if (!files_.contains(path)) {
            next.push_back(path);
            added = true;
        }
    replaceFiles(next);
    if (added) sortList();
}
