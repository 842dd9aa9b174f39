/*
 * Walks a folder tree depth-first for FolderTree::list. list() checks that the root exists, is a
 * folder and can be opened, and otherwise sets *error from errno. Walk::folder then lists one
 * folder's files and recurses into its sub-folders afterwards. The seen set, keyed by device and
 * inode, is shared by the whole walk and seeded with the root, so no folder is entered twice.
 */
#include "viewer/util/folder_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "viewer/util/file.h"

namespace {

struct Walk {
    // A reference to the caller's filter, so a Walk must not outlive the list() call that builds
    // it.
    const std::function<bool(const std::string&)>& keep;
    int maxDepth;
    std::size_t maxFiles;
    std::vector<std::string> files;
    // Folders listed so far, by device and inode: what stops a loop of links.
    std::set<std::pair<dev_t, ino_t>> seen;

    void folder(const std::string& dir, int depth) {
        std::vector<std::string> subfolders;
        for (std::string& path : File::scandir(dir, true)) {
            // Checked before each entry; reaching the cap ends this folder, and each remaining
            // sub-folder call still lists its folder but returns at its first entry.
            if (files.size() >= maxFiles) return;
            if (File::basename(path).starts_with('.')) continue;
            struct stat st {};
            // stat follows links, and fails on a link that loops on itself.
            if (::stat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                // A folder at maxDepth is not entered, so maxDepth 0 lists only dir's own files;
                // insert() returning false for a folder already seen is what ends a link loop.
                if (depth < maxDepth && seen.insert({st.st_dev, st.st_ino}).second)
                    subfolders.push_back(std::move(path));
            } else if (S_ISREG(st.st_mode) && keep(path)) {
                files.push_back(std::move(path));
            }
        }
        // Sub-folders are walked only after the loop, so a folder's files come before those below
        // it.
        for (const std::string& sub : subfolders) folder(sub, depth + 1);
    }
};

}  // namespace

std::vector<std::string> FolderTree::list(std::string_view dir,
                                          const std::function<bool(const std::string&)>& keep,
                                          std::string* error, int maxDepth, std::size_t maxFiles) {
    if (error) error->clear();
    const std::string root = File::fullpath(dir);
    struct stat st {};
    if (root.empty() || ::stat(root.c_str(), &st) != 0) {
        // An empty normal form reports the "No such file or directory" message.
        if (error) *error = std::strerror(root.empty() ? ENOENT : errno);
        return {};
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error) *error = std::strerror(ENOTDIR);
        return {};
    }
    Walk walk{keep, maxDepth, maxFiles, {}, {}};
    walk.seen.insert({st.st_dev, st.st_ino});
    // An unreadable top folder says why, as a plain listing does.
    DIR* handle = ::opendir(root.c_str());
    // opendir is tried once so an unreadable root reports its errno; scandir only gives an empty
    // list.
    if (!handle) {
        if (error) *error = std::strerror(errno);
        return {};
    }
    ::closedir(handle);
    walk.folder(root, 0);
    return std::move(walk.files);
}
