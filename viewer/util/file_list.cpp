#include "viewer/util/file_list.h"

#include <algorithm>

#include "viewer/util/file.h"

namespace {

// PDF and Illustrator documents are never listed, even where the MIME database
// counts them as images.
bool isExcluded(std::string_view path) {
    std::string ext = File::extension(path);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext == "pdf" || ext == "ai";
}

}  // namespace

void FileList::add(std::string_view path) {
    if (isExcluded(path)) return;
    std::string full = File::fullpath(path);
    if (full.empty() || _index.contains(full)) return;
    _index.emplace(full, static_cast<int>(_files.size()));
    _files.push_back(std::move(full));
}

void FileList::remove(std::string_view path) {
    std::string full = File::fullpath(path);
    auto it = _index.find(full);
    if (it == _index.end()) return;
    const int at = it->second;
    _index.erase(it);
    _files.erase(_files.begin() + at);
    for (size_t i = static_cast<size_t>(at); i < _files.size(); ++i) _index[_files[i]] = static_cast<int>(i);
}

bool FileList::contains(std::string_view path) const {
    std::string full = File::fullpath(path);
    return !full.empty() && _index.contains(full);
}

int FileList::indexOf(std::string_view path) const {
    std::string full = File::fullpath(path);
    if (full.empty()) return -1;
    return indexOfFull(full);
}

int FileList::indexOfFull(const std::string& fullPath) const {
    auto it = _index.find(fullPath);
    return it == _index.end() ? -1 : it->second;
}

std::optional<std::string> FileList::get(unsigned index) const {
    if (index >= _files.size()) return std::nullopt;
    return _files[index];
}

std::optional<std::string> FileList::first() const {
    if (_files.empty()) return std::nullopt;
    return _files.front();
}

std::optional<std::string> FileList::last() const {
    if (_files.empty()) return std::nullopt;
    return _files.back();
}

void FileList::clear() {
    _files.clear();
    _index.clear();
}

void FileList::files(const std::vector<std::string>& paths) {
    clear();
    for (const std::string& p : paths) add(p);
}

std::string FileList::description() const {
    std::string out = "(";
    for (size_t i = 0; i < _files.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : _files[i]) {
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
