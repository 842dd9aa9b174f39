/*
 * Implements FileList by keeping two structures in step: files_ holds the entries in insertion
 * order, and index_ maps each entry to its position there. add() and files() drop pdf/ai names and
 * store each path's File::fullpath() form at most once. Every lookup normalises its argument the
 * same way first. remove() erases from the vector and then renumbers the later entries so the
 * index stays correct.
 */
#include "viewer/util/file_list.h"

#include <algorithm>

#include "viewer/util/file.h"

namespace {

// PDF and Illustrator documents are never listed, even where the MIME database
// counts them as images.
bool isExcluded(std::string_view path) {
    std::string ext = File::extension(path);
    // Lower-cases ASCII letters only, so "PDF" and "Ai" match; every other byte passes unchanged,
    // since paths need not be UTF-8.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return ext == "pdf" || ext == "ai";
}

}  // namespace

void FileList::add(std::string_view path) {
    if (isExcluded(path)) return;
    std::string full = File::fullpath(path);
    if (full.empty() || index_.contains(full)) return;
    // The new position is the size before the push, e.g. 3 for the fourth entry.
    index_.emplace(full, static_cast<int>(files_.size()));
    files_.push_back(std::move(full));
}

void FileList::remove(std::string_view path) {
    std::string full = File::fullpath(path);
    auto it = index_.find(full);
    if (it == index_.end()) return;
    const int at = it->second;
    index_.erase(it);
    // Erasing shifts later entries down one; removing position 1 of [a, b, c] leaves c at 1, and
    // the loop rewrites c's index from 2 to 1, so each removal costs linear time.
    files_.erase(files_.begin() + at);
    for (size_t i = static_cast<size_t>(at); i < files_.size(); ++i)
        index_[files_[i]] = static_cast<int>(i);
}

bool FileList::contains(std::string_view path) const {
    std::string full = File::fullpath(path);
    // An empty normal form is rejected before the lookup, as add() never stores one.
    return !full.empty() && index_.contains(full);
}

int FileList::indexOf(std::string_view path) const {
    std::string full = File::fullpath(path);
    if (full.empty()) return -1;
    return indexOfFull(full);
}

int FileList::indexOfFull(const std::string& fullPath) const {
    auto it = index_.find(fullPath);
    return it == index_.end() ? -1 : it->second;
}

std::optional<std::string> FileList::get(unsigned index) const {
    // index is unsigned, so a negative int passed in converts to a large value and yields none.
    if (index >= files_.size()) return std::nullopt;
    return files_[index];
}

std::optional<std::string> FileList::first() const {
    if (files_.empty()) return std::nullopt;
    return files_.front();
}

std::optional<std::string> FileList::last() const {
    if (files_.empty()) return std::nullopt;
    return files_.back();
}

void FileList::clear() {
    files_.clear();
    index_.clear();
}

void FileList::files(const std::vector<std::string>& paths) {
    clear();
    for (const std::string& p : paths) add(p);
}

std::string FileList::description() const {
    std::string out = "(";
    for (size_t i = 0; i < files_.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : files_[i]) {
            // Quotes and backslashes get a backslash and newlines become \n, so each entry stays
            // one quoted string on one log line.
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        out += '"';
    }
    return out + ")";
}
