#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The orders a list of files can be shown in, and the sort itself.
enum class SortKey {
    Name,      // file-manager order of the paths (digit runs by value)
    Taken,     // when the photo was taken (EXIF), else when the file was modified
    Modified,  // the file's modification time
    Size,      // bytes
    Type,      // the MIME type its name gives
};

struct SortOrder {
    SortKey key = SortKey::Name;
    bool reverse = false;  // the whole list backwards

    bool operator==(const SortOrder&) const = default;
};

// What a list shows: its order and whether sub-folders are listed too.
struct ListOptions {
    SortOrder order;
    bool recursive = false;

    bool operator==(const ListOptions&) const = default;
};

// The keys by the names the command line and the settings file use: "name",
// "taken", "modified", "size", "type". None for any other text.
std::optional<SortKey> sortKeyNamed(std::string_view name);
std::string_view sortKeyName(SortKey key);

// The paths in the given order. Files that compare equal by the key keep
// file-manager order among themselves, so the result never depends on the
// input's order; reverse turns the whole result round. What the key needs of
// each file (its status, its EXIF date) is read on up to maxThreads threads
// of their own; a file that cannot be read sorts as size 0 / time 0. None when
// cancelled is set before the sort ends. Any thread.
std::optional<std::vector<std::string>> sortedFiles(std::vector<std::string> paths,
                                                    SortOrder order,
                                                    const std::atomic<bool>* cancelled = nullptr,
                                                    int maxThreads = 4);
