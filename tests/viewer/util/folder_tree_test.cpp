// A folder tree listed with its sub-folders: the order, hidden entries, and
// the bounds that end links in a loop and trees too deep.

#include "viewer/util/folder_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/viewer/util/temp_dir.h"

namespace {

bool isPicture(const std::string& path) {
    return path.ends_with(".jpg") || path.ends_with(".png");
}

TEST(FolderTreeTest, ListsEachFolderThenItsSubfoldersAndEndsLoops) {
    TempDir dir;
    dir.touch("b.jpg");
    dir.touch("a.png");
    dir.touch("notes.txt");
    dir.touch("sub/x.jpg");
    dir.touch("sub/deeper/y.jpg");
    dir.touch(".hidden/z.jpg");
    dir.touch("sub2/.w.jpg");
    // Links back up the tree, and one that leads to itself.
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "loop").c_str()), 0);
    ASSERT_EQ(::symlink("..", (dir / "sub/deeper/up").c_str()), 0);
    ASSERT_EQ(::symlink("self", (dir / "self").c_str()), 0);

    std::string error = "stale";
    const std::vector<std::string> all = FolderTree::list(dir.path(), isPicture, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(all, (std::vector<std::string>{dir / "a.png", dir / "b.jpg", dir / "sub/x.jpg",
                                             dir / "sub/deeper/y.jpg"}));

    // One level down at most; and a cap on the files.
    EXPECT_EQ(FolderTree::list(dir.path(), isPicture, nullptr, 1),
              (std::vector<std::string>{dir / "a.png", dir / "b.jpg", dir / "sub/x.jpg"}));
    EXPECT_EQ(FolderTree::list(dir.path(), isPicture, nullptr, 0),
              (std::vector<std::string>{dir / "a.png", dir / "b.jpg"}));
    EXPECT_EQ(FolderTree::list(dir.path(), isPicture, nullptr, 32, 3).size(), 3u);
}

TEST(FolderTreeTest, AFolderThatCannotBeListedSaysWhy) {
    TempDir dir;
    const std::string file = dir.touch("a.jpg");
    std::string error;
    EXPECT_TRUE(FolderTree::list(dir / "missing", isPicture, &error).empty());
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_TRUE(FolderTree::list(file, isPicture, &error).empty());
    EXPECT_EQ(error, "Not a directory");
}

}  // namespace
