#pragma once

#include <QSize>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The folder a launch is sure to list (the folder opened on the command line,
// or the folder of the one image opened), listed on a thread of its own while
// the window and its GL surface are still being made. A folder opened as such
// has its first image decoded early as well (EarlyDecode), so that neither a
// large folder nor its first decode holds the first frame back.
//
// Each folder is listed once and taken at most once. Any thread.
class EarlyListing {
public:
    struct Listing {
        std::vector<std::string> images;  // as NodeManager::listImages gives them
        std::string error;                // empty unless the folder could not be listed
    };
    // Starts listing dir (made absolute). With a valid firstImageBox, the
    // first image listed is then decoded early, fitted to it.
    static void begin(std::string_view dir, QSize firstImageBox = QSize());
    // The listing of dir, waiting for it while it runs; nothing when none was
    // started for dir or it was taken already.
    static std::optional<Listing> take(std::string_view dir);
};
