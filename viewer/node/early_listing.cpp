#include "viewer/node/early_listing.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "engine/util/startup_trace.h"
#include "viewer/node/early_decode.h"
#include "viewer/node/node_manager.h"
#include "viewer/util/file.h"

namespace {

struct Entry {
    bool finished = false;
    bool taken = false;
    EarlyListing::Listing listing;
};

struct Early {
    std::mutex mutex;
    std::condition_variable done;
    std::map<std::string, Entry, std::less<>> entries;
};

// Never freed: the listing threads are detached and may finish as the process ends.
Early& early() {
    static Early* const e = new Early();
    return *e;
}

}  // namespace

void EarlyListing::begin(std::string_view dir, QSize firstImageBox) {
    std::string full = File::fullpath(dir);
    if (full.empty()) return;
    Early& e = early();
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        if (!e.entries.try_emplace(full).second) return;
    }
    std::thread([full, firstImageBox] {
        Listing listing;
        listing.images = NodeManager::listImages(full, &listing.error);
        orra::startup_trace::mark("early_listing");
        if (firstImageBox.isValid() && !listing.images.empty())
            EarlyDecode::begin(listing.images.front(), firstImageBox);
        Early& e = early();
        std::lock_guard<std::mutex> lock(e.mutex);
        Entry& entry = e.entries[full];
        entry.listing = std::move(listing);
        entry.finished = true;
        e.done.notify_all();
    }).detach();
}

std::optional<EarlyListing::Listing> EarlyListing::take(std::string_view dir) {
    const std::string full = File::fullpath(dir);
    Early& e = early();
    std::unique_lock<std::mutex> lock(e.mutex);
    if (e.entries.empty()) return std::nullopt;
    auto it = e.entries.find(full);
    if (it == e.entries.end() || it->second.taken) return std::nullopt;
    Entry& entry = it->second;
    e.done.wait(lock, [&entry] { return entry.finished; });
    entry.taken = true;
    return std::move(entry.listing);
}
