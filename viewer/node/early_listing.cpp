/*
 * A folder is listed on a detached thread into a process-wide table keyed by its absolute path.
 * With a valid box, an early decode of the first listed image is also started before the listing
 * is published. take always waits and accepts the listing whatever box was asked.
 */
#include "viewer/node/early_listing.h"

#include <thread>

#include "engine/util/startup_trace.h"
#include "viewer/node/early_decode.h"
#include "viewer/node/early_results.h"
#include "viewer/node/node_manager.h"
#include "viewer/util/file.h"

namespace {

using Listings = EarlyResults<EarlyListing::Listing, QSize>;

// Never freed: the listing threads are detached and may finish as the process ends.
Listings& listings() {
    static Listings* const l = new Listings();
    return *l;
}

}  // namespace

void EarlyListing::begin(std::string_view dir, QSize firstImageBox) {
    std::string full = File::fullpath(dir);
    if (full.empty() || !listings().start(full, firstImageBox)) return;
    std::thread([full, firstImageBox] {
        Listing listing;
        listing.images = NodeManager::listImages(full, &listing.error);
        orra::startup_trace::mark("early_listing");
        // The decode is begun before finish, so whoever takes the listing already finds the first
        // image pending or ready.
        if (firstImageBox.isValid() && !listing.images.empty())
            EarlyDecode::begin(listing.images.front(), firstImageBox);
        listings().finish(full, std::move(listing));
    }).detach();
}

std::optional<EarlyListing::Listing> EarlyListing::take(std::string_view dir) {
    return listings().take(File::fullpath(dir), true, [](QSize) { return true; });
}
