#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// An ordered list of absolute paths without duplicates: the sequence of files
// the viewer steps through.
//
// Every path that enters is stored in its File::fullpath() form and lookups
// normalise their argument the same way, so "/a/b.png", "file:///a/b.png" and
// a relative path to the same file are one entry. Equality is exact byte
// equality after normalisation (letter case counts). PDF and Illustrator files
// ("pdf", "ai", any letter case) never enter. An empty path names no file: it is
// never added and is never found. Insertion order stands; nothing is re-sorted.
// Lookups (contains, indexOf) take constant time: an index maps every entry to
// its position. Appending keeps the index; remove() renumbers the entries after
// the removed one.
// Not thread-safe: one owner, one thread.
class FileList {
public:
    FileList() = default;

    // Appends the path's full form unless it is a pdf/ai file, empty, or listed.
    void add(std::string_view path);
    // Removes the entry equal to the path's full form, if present.
    void remove(std::string_view path);
    bool contains(std::string_view path) const;
    // The index of the path's full form; -1 when it is empty or not listed.
    int indexOf(std::string_view path) const;
    // The index of a path already in full form (as all() holds them), without
    // normalising it again; -1 when not listed.
    int indexOfFull(const std::string& fullPath) const;
    // The entry at the index; none when index >= count().
    std::optional<std::string> get(unsigned index) const;
    int count() const { return static_cast<int>(files_.size()); }
    // None on an empty list.
    std::optional<std::string> first() const;
    std::optional<std::string> last() const;
    void clear();

    // The entries in order.
    const std::vector<std::string>& all() const { return files_; }
    const std::vector<std::string>& files() const { return files_; }
    // Replaces the entries by the given paths, each added as by add(), so the
    // list keeps its rules (full forms, no duplicates, no pdf/ai).
    void files(const std::vector<std::string>& paths);

    // A readable dump of the entries, for logging: ("/a.png", "/b.png").
    std::string description() const;

private:
    std::vector<std::string> files_;
    // Each entry of files_ and its position there.
    std::unordered_map<std::string, int> index_;
};
