#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The files of a folder and of the folders below it, for a list that spans a
// folder tree.
//
// Each folder gives its own files first, then those of its sub-folders, each
// in file-manager order. Hidden entries (".name") are left out. Links to
// folders are followed, but a folder reached twice (a link back up the tree,
// two links to one place) is listed once, so a loop ends; folders deeper than
// maxDepth below dir and files past maxFiles are left out, so a huge or
// endless tree costs bounded time and memory. keep() chooses the files listed.
// When dir itself cannot be read the result is empty and *error says why;
// sub-folders that cannot be read are skipped. Any thread.
struct FolderTree {
    static constexpr int kMaxDepth = 32;
    static constexpr std::size_t kMaxFiles = 1'000'000;

    static std::vector<std::string> list(std::string_view dir,
                                         const std::function<bool(const std::string&)>& keep,
                                         std::string* error = nullptr, int maxDepth = kMaxDepth,
                                         std::size_t maxFiles = kMaxFiles);
};
