/*
 * Tests MimeApps, which edits mimeapps.list text so a given desktop file becomes, and later stops
 * being, the default application for a set of MIME types. The string functions withDefault,
 * withoutDefault, withEntries, entries and isDefault are checked on literal texts for byte-exact
 * output and for giving the same result when applied twice. The file functions setDefault and
 * restoreDefault are checked in a temporary folder: creating the file and its folder, keeping mode
 * and inode, following symbolic links, refusing paths they cannot edit, and leaving the old file
 * and no temporary file when a write fails.
 */
#include "prefs/mime_apps.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/prefs/scoped_env.h"
#include "tests/viewer/util/temp_dir.h"

namespace {

using namespace std::string_literals;

// The two types every call edits; lines for missing types are appended in this order, png before
// gif.
const std::vector<std::string> kTypes = {"image/png", "image/gif"};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) {
    // Truncates and writes raw bytes, so CR and NUL bytes reach the file unchanged.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(MimeApps, WithDefaultEditsOnlyOurEntries) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    // Each case pairs input text with the exact expected output. A missing type gets a
    // "type=mura.desktop;" line in the first [Default Applications] group, and a missing group is
    // appended, after a blank line when the text was not empty. An existing entry gets
    // mura.desktop moved to the front, with the other apps kept in order and a trailing semicolon
    // added: "image/png = eog.desktop;mura.desktop;gimp.desktop" becomes
    // "image/png=mura.desktop;eog.desktop;gimp.desktop;". CRLF endings, lines that do not parse
    // and bytes that are not UTF-8 are copied through.
    const Case cases[] = {
        {"empty file", "",
         "[Default Applications]\nimage/png=mura.desktop;\nimage/gif=mura.desktop;\n"},
        {"other groups only", "# mine\n[Added Associations]\nimage/png=gimp.desktop;\n",
         "# mine\n[Added Associations]\nimage/png=gimp.desktop;\n\n"
         "[Default Applications]\nimage/png=mura.desktop;\nimage/gif=mura.desktop;\n"},
        {"existing entries keep other apps as fallbacks",
         "[Default Applications]\ntext/plain=vim.desktop;\nimage/png = "
         "eog.desktop;mura.desktop;gimp.desktop\n"
         "\n[Added Associations]\nx/y=z.desktop;\n",
         "[Default "
         "Applications]\ntext/plain=vim.desktop;\nimage/"
         "png=mura.desktop;eog.desktop;gimp.desktop;\n"
         "image/gif=mura.desktop;\n\n[Added Associations]\nx/y=z.desktop;\n"},
        {"malformed lines and missing final newline are kept",
         "garbage without equals\n[Default Applications]\n=novalue\n[broken\nimage/gif=",
         "garbage without equals\n[Default "
         "Applications]\n=novalue\n[broken\nimage/gif=mura.desktop;\n"
         "image/png=mura.desktop;\n"},
        {"CRLF lines stay CRLF",
         "[Default Applications]\r\nimage/png=eog.desktop;\r\nimage/gif=mura.desktop;\r\n",
         "[Default "
         "Applications]\r\nimage/png=mura.desktop;eog.desktop;\r\nimage/gif=mura.desktop;\r\n"},
        {"a repeated group is updated, new entries go to the first",
         "[Default Applications]\na/b=c;\n[Other]\n[Default Applications]\nimage/gif=x.desktop;\n",
         "[Default Applications]\na/b=c;\nimage/png=mura.desktop;\n[Other]\n[Default "
         "Applications]\n"
         "image/gif=mura.desktop;x.desktop;\n"},
        {"bytes that are not UTF-8 pass through",
         "[Default Applications]\nimage/x-\xff=\xfe.desktop;\n\0\n"s,
         "[Default Applications]\nimage/x-\xff=\xfe.desktop;\n\0\nimage/png=mura.desktop;\n"
         "image/gif=mura.desktop;\n"s},
    };
    // The second application must return its own input, so repeated ticks never stack entries.
    for (const Case& c : cases) {
        std::string once = MimeApps::withDefault(c.in, kTypes, "mura.desktop");
        EXPECT_EQ(once, c.out) << c.name;
        EXPECT_EQ(MimeApps::withDefault(once, kTypes, "mura.desktop"), once)
            << c.name << " (applied twice)";
    }
}

TEST(MimeApps, UserFileFollowsXdgConfigHome) {
    // HOME is fixed so that the fallback path is predictable.
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(MimeApps::userFile(), "/cfg/mimeapps.list");
    }
    // An unset, empty or relative XDG_CONFIG_HOME is ignored and the path falls back to
    // $HOME/.config; only an absolute value such as /cfg is used.
    for (std::optional<std::string> value :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/cfg")}) {
        ScopedEnv config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(MimeApps::userFile(), "/home/someone/.config/mimeapps.list")
            << value.value_or("(unset)");
    }
}

TEST(MimeApps, SetDefaultCreatesTheFileAndItsFolder) {
    TempDir dir;
    // Neither "new" nor "new/config" exists yet, so setDefault has to create both folders.
    std::string file = dir / "new/config/mimeapps.list";
    ASSERT_TRUE(MimeApps::setDefault(file, kTypes, "mura.desktop"));
    // A new file holds exactly what withDefault produces from empty text.
    EXPECT_EQ(readFile(file), MimeApps::withDefault("", kTypes, "mura.desktop"));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "new/config"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(MimeApps, SetDefaultKeepsTheUsersLinesAndRewritesOnlyWhenNeeded) {
    TempDir dir;
    std::string file = dir / "mimeapps.list";
    const std::string user =
        "# my settings\n[Default Applications]\ntext/plain=vim.desktop;\n"
        "image/png=eog.desktop;\n\n[Removed Associations]\nimage/gif=gimp.desktop;\n";
    writeFile(file, user);
    ::chmod(file.c_str(), 0640);

    // The rewritten file must keep the 0640 mode set just above.
    ASSERT_TRUE(MimeApps::setDefault(file, kTypes, "mura.desktop"));
    std::string after = readFile(file);
    EXPECT_EQ(after, MimeApps::withDefault(user, kTypes, "mura.desktop"));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Nothing to change: the same file stays, not a rewritten copy.
    ino_t inode = st.st_ino;
    // A replaced file would normally get a new inode, so an equal inode shows that the file was
    // left in place.
    ASSERT_TRUE(MimeApps::setDefault(file, kTypes, "mura.desktop"));
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(readFile(file), after);
}

TEST(MimeApps, SetDefaultFollowsASymbolicLink) {
    TempDir dir;
    std::string target = dir / "dotfiles/mimeapps.list";
    dir.mkdir("dotfiles");
    dir.mkdir("config");
    writeFile(target, "[Default Applications]\n");
    // The list is reached only through the link; afterwards the link must still be a link and the
    // target must hold the edited text.
    std::filesystem::create_symlink(target, dir / "config/mimeapps.list");

    ASSERT_TRUE(MimeApps::setDefault(dir / "config/mimeapps.list", kTypes, "mura.desktop"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "config/mimeapps.list"));
    EXPECT_EQ(readFile(target),
              MimeApps::withDefault("[Default Applications]\n", kTypes, "mura.desktop"));
}

TEST(MimeApps, SetDefaultLeavesWhatItCannotEditAlone) {
    TempDir dir;
    // A dangling link, a folder, a FIFO (reading it would block) and a file far
    // too large to be a real list: each is refused and left exactly as it was.
    std::filesystem::create_symlink(dir / "nowhere/mimeapps.list", dir / "dangling");
    dir.mkdir("folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // 2 << 20 is 2 MiB of '#', far more than a settings list holds.
    const std::string huge = "[Default Applications]\n" + std::string(2 << 20, '#') + "\n";
    writeFile(dir / "huge", huge);
    // The parent of this path is a regular file, so nothing can be created under it.
    std::string fileAsFolder = dir.touch("plain") + "/mimeapps.list";

    // The empty path must be refused as well.
    for (const std::string& p : {dir / "dangling", dir / "folder", dir / "fifo", dir / "huge",
                                 fileAsFolder, std::string()})
        EXPECT_FALSE(MimeApps::setDefault(p, kTypes, "mura.desktop")) << "path: " << p;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling"));
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
    EXPECT_EQ(readFile(dir / "huge"), huge);
    // Exactly five entries remain, dangling, folder, fifo, huge and plain, so no temporary file
    // and no folder for the link's target were created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              5);
}

TEST(MimeApps, AFailedWriteKeepsTheOldFile) {
    TempDir dir;
    std::string file = dir / "mimeapps.list";
    const std::string user = "[Default Applications]\ntext/plain=vim.desktop;\n";
    writeFile(file, user);

    // A file-size limit makes writing the new list fail, even for root: the
    // old file must stay whole and no temporary file may remain.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of ending the test process.
    void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Four bytes more than the current file is less than the edited list needs, so the write
    // cannot finish.
    small.rlim_cur = user.size() + 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler are put back right after the call, before any assertion could
    // return early with the limit still in force.
    bool written = MimeApps::setDefault(file, kTypes, "mura.desktop");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(file), user);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Ticking "default viewer" and unticking it again, as the user's file sees it: the
// untick gives back exactly what was there before Mura, and leaves alone a type the
// user has since given to another application.
TEST(MimeApps, UntickRestoresWhatWasThereBeforeMura) {
    // Each case holds the text before the tick, an optional user edit written as "type=value", and
    // the exact text expected after the untick.
    struct Case {
        const char* name;
        std::string before;
        // Applied by the user between the tick and the untick ("" for nothing).
        std::string userChange;
        std::string afterUntick;
    };
    const Case cases[] = {
        {"no file: the group Mura added goes again", "", "", ""},
        {"the user's own defaults come back",
         "# mine\n[Default Applications]\ntext/plain=vim.desktop;\nimage/png=eog.desktop;\n"
         "\n[Added Associations]\nimage/gif=gimp.desktop;\n",
         "",
         "# mine\n[Default Applications]\ntext/plain=vim.desktop;\nimage/png=eog.desktop;\n"
         "\n[Added Associations]\nimage/gif=gimp.desktop;\n"},
        {"Mura second in a list before stays second",
         "[Default Applications]\nimage/png=eog.desktop;mura.desktop;\n", "",
         "[Default Applications]\nimage/png=eog.desktop;mura.desktop;\n"},
        {"a type given to gimp since then is left alone",
         "[Default Applications]\nimage/png=eog.desktop;\n", "image/png=gimp.desktop;",
         "[Default Applications]\nimage/png=gimp.desktop;\n"},
        {"CRLF lines stay CRLF", "[Default Applications]\r\nimage/gif=eog.desktop;\r\n", "",
         "[Default Applications]\r\nimage/gif=eog.desktop;\r\n"},
    };
    for (const Case& c : cases) {
        // The values the types had before the tick; withoutDefault puts them back for each type
        // the user has not changed since, so a type handed to gimp in between keeps gimp.
        const auto previous = MimeApps::entries(c.before, kTypes);
        std::string ticked = MimeApps::withDefault(c.before, kTypes, "mura.desktop");
        EXPECT_TRUE(MimeApps::isDefault(ticked, kTypes, "mura.desktop")) << c.name;
        if (!c.userChange.empty()) {
            // Splits the edit at its first '=' into type and value and applies it with
            // withEntries.
            const size_t eq = c.userChange.find('=');
            ticked = MimeApps::withEntries(
                ticked, {{c.userChange.substr(0, eq), c.userChange.substr(eq + 1)}});
        }
        const std::string unticked =
            MimeApps::withoutDefault(ticked, kTypes, "mura.desktop", previous);
        EXPECT_EQ(unticked, c.afterUntick) << c.name;
        EXPECT_FALSE(MimeApps::isDefault(unticked, kTypes, "mura.desktop")) << c.name;
    }
}

TEST(MimeApps, UntickWithoutARecordTakesOnlyMuraOut) {
    // Written by a Mura that made itself the default unasked: nothing recorded the
    // earlier entries, so Mura alone leaves each list.
    const std::string text =
        "[Default Applications]\nimage/png=mura.desktop;eog.desktop;\nimage/gif=mura.desktop;\n"
        "text/plain=vim.desktop;\n";
    // With an empty record mura.desktop is only taken out of each list, and a line whose list
    // becomes empty is removed: image/gif disappears while image/png keeps eog.desktop.
    EXPECT_EQ(MimeApps::withoutDefault(text, kTypes, "mura.desktop", {}),
              "[Default Applications]\nimage/png=eog.desktop;\ntext/plain=vim.desktop;\n");
}

TEST(MimeApps, RestoreDefaultWritesTheFileBackAndFailsSafely) {
    TempDir dir;
    std::string file = dir / "mimeapps.list";
    const std::string user = "[Default Applications]\nimage/png=eog.desktop;\n";
    writeFile(file, user);
    std::map<std::string, std::string> previous;
    // setDefault records each type's value from before the edit, with an empty string for a type
    // that had no entry.
    ASSERT_TRUE(MimeApps::setDefault(file, kTypes, "mura.desktop", &previous));
    EXPECT_EQ(previous.at("image/png"), "eog.desktop;");
    EXPECT_EQ(previous.at("image/gif"), "");
    const std::string ticked = readFile(file);

    // A read-only folder: the restore fails and the list stays as it is.
    ::chmod(dir.path().c_str(), 0500);
    // Mode 0500 takes write permission from the folder, and the failing restore is checked only
    // when access confirms the folder is really not writable.
    const bool writable = ::access(dir.path().c_str(), W_OK) == 0;  // root writes anyway
    if (!writable) {
        EXPECT_FALSE(MimeApps::restoreDefault(file, kTypes, "mura.desktop", previous));
        EXPECT_EQ(readFile(file), ticked);
    }
    ::chmod(dir.path().c_str(), 0700);

    // With write permission back, the restore returns the user's original text byte for byte.
    ASSERT_TRUE(MimeApps::restoreDefault(file, kTypes, "mura.desktop", previous));
    EXPECT_EQ(readFile(file), user);
    // No file: nothing to restore, nothing created.
    EXPECT_TRUE(MimeApps::restoreDefault(dir / "none", kTypes, "mura.desktop", previous));
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

}  // namespace
