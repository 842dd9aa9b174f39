/*
 * Checks that Resources::path joins a name and extension under the root set by Resources::root and
 * gives the path only for a regular file inside that folder. It also checks that an empty root
 * falls back to the source tree's resources.
 */
#include "prefs/resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/viewer/util/temp_dir.h"

namespace {

// A symlink to a file inside the folder is accepted. Missing files, folders, names escaping by
// "..", absolute names, empty names and extensions carrying a path all give nothing.
TEST(Resources, PathFindsRegularFilesInsideTheFolder) {
    TempDir dir;
    std::string res = dir.mkdir("res");
    dir.touch("res/ControlBar.xml");
    dir.touch("res/images/toolbar-18/play.png");
    dir.touch("res/noext");
    dir.mkdir("res/folder.png");
    dir.touch("secret.txt");
    std::filesystem::create_symlink(dir / "res/noext", dir / "res/link.txt");
    Resources::root(res);

    struct Case {
        std::string name, type;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"ControlBar", "xml", res + "/ControlBar.xml"},
        {"images/toolbar-18/play", "png", res + "/images/toolbar-18/play.png"},
        {"noext", "", res + "/noext"},
        {"link", "txt", res + "/link.txt"},
        {"ControlBar", "html", std::nullopt},
        {"folder", "png", std::nullopt},
        {"../secret", "txt", std::nullopt},
        {"images/../../secret", "txt", std::nullopt},
        {dir / "secret", "txt", std::nullopt},
        {"", "", std::nullopt},
        {"ControlBar", "/../../secret.txt", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resources::path(c.name, c.type), c.path) << c.name << " . " << c.type;
    Resources::root("");
}

TEST(Resources, DefaultRootIsTheSourceTreeFromABuildTree) {
    Resources::root("");
    EXPECT_EQ(std::filesystem::canonical(Resources::root()),
              std::filesystem::canonical(MURA_SOURCE_DIR "/resources"));
}

}  // namespace
