/*
 * Tests File's static path helpers against real files in a fresh TempDir. trimpath and fullpath
 * turn file URLs and relative or untidy paths into absolute ones by text alone. extension,
 * basename and dirname split a path, and isdir and isfile judge the item itself without following
 * links. scandir and listFiles list folders, with an optional result or an error text when a
 * folder cannot be read, and sortNames and isImage fix the order and the kind of file. ScopedCwd
 * lets the tests that depend on the working directory restore it.
 */
#include "viewer/util/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/viewer/util/temp_dir.h"

namespace {

using Names = std::vector<std::string>;

// One row of a table-driven test: the input path and the result expected from it.
struct PathCase {
    std::string in;
    std::string out;
};

// Runs the body with the given current directory, restoring the old one.
class ScopedCwd {
public:
    // The old directory is captured before the change so the destructor can restore it even when
    // an ASSERT ends the test early.
    explicit ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

TEST(File, TrimpathDropsOnlyALeadingFileUrlPrefix) {
    const PathCase cases[] = {
        {"file:///Users/x/a.png", "/Users/x/a.png"},
        {"file://host/a.png", "file://host/a.png"},
        {"/tmp/file:///x", "/tmp/file:///x"},
        {"file:///", "/"},
        {"FILE:///a", "FILE:///a"},
        {"", ""},
    };
    for (const PathCase& c : cases) EXPECT_EQ(File::trimpath(c.in), c.out) << "input: " << c.in;
}

TEST(File, FullpathNormalisesLexically) {
    // The normalisation works on text: "/a/./b/../c.png" drops ".", cancels "b/.." and gives
    // "/a/c.png", ".." at the root stays at the root, and "..." is an ordinary name. In a file
    // URL, escapes are decoded and query and fragment dropped, a decoded "%2E%2E" then acts as
    // "..", and malformed escapes or an escaped NUL stay literal. The last row is built with an
    // explicit length so its embedded NUL survives, and such a path gives "".
    const PathCase cases[] = {
        {"/a/b.png", "/a/b.png"},
        {"/a/b/", "/a/b"},
        {"//a///b//c.png", "/a/b/c.png"},
        {"/a/./b/../c.png", "/a/c.png"},
        {"/../../a", "/a"},
        {"/", "/"},
        {"/a/..", "/"},
        {"/a/...", "/a/..."},
        // A file URL is decoded; a plain path is taken literally.
        {"file:///a/my%20pic.png", "/a/my pic.png"},
        {"file:///a/%C3%A9t%C3%A9.jpg", "/a/\xC3\xA9t\xC3\xA9.jpg"},
        {"file:///a/x.png?size=2#top", "/a/x.png"},
        {"file:///a/%2E%2E/b.png", "/b.png"},
        {"file:///a/100%.png", "/a/100%.png"},
        {"file:///a/%zz%4.png", "/a/%zz%4.png"},
        {"file:///a/nul%00.png", "/a/nul%00.png"},
        {"/a/100%25.png", "/a/100%25.png"},
        {"/a/x.png#1", "/a/x.png#1"},
        {"", ""},
        {std::string("/etc/passwd\0.png", 16), ""},
    };
    for (const PathCase& c : cases) EXPECT_EQ(File::fullpath(c.in), c.out) << "input: " << c.in;
}

TEST(File, FullpathTakesRelativePathsAgainstTheCurrentDirectory) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    // The folder is read back from current_path because the system may report it in a different
    // spelling from dir.path(), for example when /tmp is a link.
    std::string here = std::filesystem::current_path().native();
    EXPECT_EQ(File::fullpath("b.png"), here + "/b.png");
    EXPECT_EQ(File::fullpath("./x/../b.png"), here + "/b.png");
    EXPECT_EQ(File::fullpath("."), here);
    // ".." resolves to the parent of the working directory, which dirname gives from the same
    // spelling.
    EXPECT_EQ(File::fullpath(".."), File::dirname(here));
}

TEST(File, FullpathDoesNotResolveSymbolicLinks) {
    TempDir dir;
    dir.mkdir("real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    // The link stays in the result, showing that fullpath does not replace "link" with "real".
    EXPECT_EQ(File::fullpath(dir / "link/a.png"), dir / "link/a.png");
}

TEST(File, ExtensionBasenameDirname) {
    struct Case {
        std::string path, extension, basename, dirname;
    };
    // The extension is the text after the last dot of the basename, case kept, and it is empty for
    // no dot, a leading dot or a trailing dot. Trailing slashes are ignored, the root is its own
    // basename and dirname, and a single relative name has an empty dirname.
    const Case cases[] = {
        {"/tmp/scratch.tiff", "tiff", "scratch.tiff", "/tmp"},
        {"/tmp/a.tar.GZ", "GZ", "a.tar.GZ", "/tmp"},
        {"/tmp/lock/", "", "lock", "/tmp"},
        {"/tmp//x.png//", "png", "x.png", "/tmp"},
        {"/tmp", "", "tmp", "/"},
        {"/", "", "/", "/"},
        {"scratch.png", "png", "scratch.png", ""},
        {"a/b", "", "b", "a"},
        {"/d.x/noext", "", "noext", "/d.x"},
        {"/d/.bashrc", "", ".bashrc", "/d"},
        {"/d/a.", "", "a.", "/d"},
        {"/d/my file.JPG", "JPG", "my file.JPG", "/d"},
        {"file:///Users/x/a.png", "png", "a.png", "/Users/x"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(File::extension(c.path), c.extension) << "path: " << c.path;
        EXPECT_EQ(File::basename(c.path), c.basename) << "path: " << c.path;
        EXPECT_EQ(File::dirname(c.path), c.dirname) << "path: " << c.path;
    }
}

TEST(File, IsdirAndIsfileExamineTheItemItself) {
    TempDir dir;
    std::string file = dir.touch("a.png");
    std::string sub = dir.mkdir("sub.png");
    std::filesystem::create_symlink(file, dir / "filelink.png");
    std::filesystem::create_directory_symlink(sub, dir / "dirlink");
    ::mkfifo((dir / "fifo").c_str(), 0600);

    struct Case {
        std::string path;
        bool isdir, isfile;
    };
    // Links to a file or a folder, the FIFO, a missing path, a path below a regular file, an empty
    // path and a path with an embedded NUL are neither a folder nor a file, while a folder still
    // counts with a trailing slash.
    const Case cases[] = {
        {file, false, true},
        {"file://" + file, false, true},
        {sub, true, false},
        {sub + "/", true, false},
        {dir / "filelink.png", false, false},
        {dir / "dirlink", false, false},
        {dir / "fifo", false, false},
        {dir / "missing", false, false},
        {file + "/below", false, false},
        {"", false, false},
        {sub + std::string("\0/x", 3), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(File::isdir(c.path), c.isdir) << "path: " << c.path;
        EXPECT_EQ(File::isfile(c.path), c.isfile) << "path: " << c.path;
    }
}

TEST(File, ScandirListsEveryEntryOnce) {
    TempDir dir;
    // "sub" is made by touch, so it is a file, not a folder.
    for (const char* n : {"a.png", ".hidden", "sub"}) dir.touch(n);
    std::filesystem::create_symlink("/nonexistent", dir / "dangling");
    std::optional<Names> names = File::scandir(dir.path());
    ASSERT_TRUE(names.has_value());
    // Sorting first makes the comparison check which names are listed, not their order, and it
    // shows that hidden entries and a dangling link are included.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (Names{".hidden", "a.png", "dangling", "sub"}));

    // An empty readable folder gives an empty list, not nullopt.
    EXPECT_EQ(File::scandir(dir.mkdir("empty")), Names{});
}

TEST(File, ScandirOfWhatIsNotAReadableFolder) {
    TempDir dir;
    std::string file = dir.touch("file.png");
    for (const std::string& p :
         {dir / "missing", file, std::string(), dir.path() + std::string("\0", 1)}) {
        // The one-argument form reports failure as nullopt, while both two-argument forms give an
        // empty list for the same paths.
        EXPECT_EQ(File::scandir(p), std::nullopt) << "path: " << p;
        EXPECT_EQ(File::scandir(p, true), Names{}) << "path: " << p;
        EXPECT_EQ(File::scandir(p, false), Names{}) << "path: " << p;
    }

    std::string locked = dir.mkdir("locked");
    dir.touch("locked/a.png");
    ::chmod(locked.c_str(), 0);
    // Root can still read a folder with no permissions, so the expectation depends on whether
    // access succeeds.
    if (::access(locked.c_str(), R_OK) == 0) {
        // Running as root: permissions do not stop us, the folder still lists.
        EXPECT_EQ(File::scandir(locked, false), Names{"a.png"});
    } else {
        EXPECT_EQ(File::scandir(locked), std::nullopt);
        EXPECT_EQ(File::scandir(locked, true), Names{});
    }
}

TEST(File, ListFilesKeepsWhatCanBeReadAsAFile) {
    TempDir dir;
    dir.touch("b.png");
    dir.touch("A.jpg");
    dir.mkdir("x.jpg");                                        // a folder named like an image
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0644), 0);  // would block a reader forever
    std::filesystem::create_symlink(dir / "b.png", dir / "link.png");
    std::filesystem::create_symlink(dir / "x.jpg", dir / "dirlink.png");
    std::filesystem::create_symlink(dir / "loop2.png", dir / "loop1.png");
    std::filesystem::create_symlink(dir / "loop1.png", dir / "loop2.png");
    std::filesystem::create_symlink("/nonexistent", dir / "dangling.png");
    std::filesystem::create_symlink("/dev/null", dir / "device.png");
    std::string error = "stale";
    // Only regular files and links that end at one are kept, as full sorted paths. The folder, the
    // FIFO, the link to a folder, the link loop, the dangling link and the link to a device are
    // all dropped, and the stale error is cleared on success.
    EXPECT_EQ(File::listFiles(dir.path(), &error),
              (Names{dir / "A.jpg", dir / "b.png", dir / "link.png"}));
    EXPECT_EQ(error, "");
    // A file URL with a trailing slash lists the same folder.
    EXPECT_EQ(File::listFiles("file://" + dir.path() + "/"),
              (Names{dir / "A.jpg", dir / "b.png", dir / "link.png"}));
}

TEST(File, ListFilesSaysWhyAFolderCannotBeRead) {
    TempDir dir;
    std::string file = dir.touch("file.png");
    std::string locked = dir.mkdir("locked");
    dir.touch("locked/a.png");
    ::chmod(locked.c_str(), 0);
    const bool root = ::access(locked.c_str(), R_OK) == 0;
    struct Row {
        std::string path;
        const char* reason;
    } rows[] = {
        {dir / "missing", "No such file or directory"},
        {file, "Not a directory"},
        {std::string(), "No such file or directory"},
        {locked, root ? "" : "Permission denied"},
    };
    for (const Row& row : rows) {
        std::string error;
        Names files = File::listFiles(row.path, &error);
        EXPECT_EQ(error, row.reason) << row.path;
        // The empty list is checked only when a reason is expected, since root does list the
        // locked folder.
        if (*row.reason) {
            EXPECT_EQ(files, Names{}) << row.path;
        }
    }
}

TEST(File, ScandirSortsInFileManagerOrder) {
    TempDir dir;
    for (const char* n : {"b10.jpg", "B2.jpg", "a.png"}) dir.touch(n);
    // Passing true gives full paths and false gives names, sorted with case ignored and digits by
    // value, so "B2" comes before "b10" because 2 < 10.
    EXPECT_EQ(File::scandir(dir.path(), true),
              (Names{dir / "a.png", dir / "B2.jpg", dir / "b10.jpg"}));
    EXPECT_EQ(File::scandir(dir.path() + "/", false), (Names{"a.png", "B2.jpg", "b10.jpg"}));
    EXPECT_EQ(File::scandir("file://" + dir.path(), true)[0], dir / "a.png");
}

TEST(File, SortNamesCollatesNumbersCaseAndAccents) {
    QLocale saved;
    // Each locale is set as the default in turn and the old one is restored at the end.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        // The C locale alone collates by code point; the order must not depend on it.
        QLocale::setDefault(locale);
        Names names = {"img10.png", "Zeta.png", "img2.png", "\xC3\xA4pfel.png",
                       "apfel.png", "b.png",    "img1.png", "IMG3.png",
                       "A.png",     "a.png"};
        File::sortNames(names);
        // "A" precedes "a", the unaccented "apfel" precedes the accented spelling, and the "img"
        // numbers run 1, 2, 3, 10 whatever their case.
        EXPECT_EQ(names, (Names{"A.png", "a.png", "apfel.png", "\xC3\xA4pfel.png", "b.png",
                                "img1.png", "img2.png", "IMG3.png", "img10.png", "Zeta.png"}))
            << "locale: " << locale.name().toStdString();
    }
    QLocale::setDefault(saved);
}

TEST(File, SortNamesIsTotalOnUnusualNames) {
    // Names that collate alike, invalid UTF-8, control characters and long names
    // still give one order whatever the input order.
    Names names = {"a.png",     "A.png",     "a\xff.png", "a\xfe.png",           "a\nb.png",
                   "x\"y'.png", "img01.png", "img1.png",  std::string(250, 'z'), "",
                   "000",       "0"};
    Names reversed(names.rbegin(), names.rend());
    File::sortNames(names);
    File::sortNames(reversed);
    // The same result from both input orders shows that ties between alike names are still broken
    // the same way.
    EXPECT_EQ(names, reversed);
    EXPECT_EQ(names.back(), std::string(250, 'z'));
}

TEST(File, ScandirLivesWithUnusualNames) {
    TempDir dir;
    const Names unusual = {"with space.png", "quote\"d'.png", "new\nline.png", "bad\xff\xfe.png",
                           std::string(246, 'n') + ".png"};
    for (const std::string& n : unusual) dir.touch(n);
    // Names with spaces, quotes, a newline, invalid UTF-8 or 250 characters come back as paths
    // that isfile accepts and fullpath leaves unchanged.
    Names listed = File::scandir(dir.path(), true);
    ASSERT_EQ(listed.size(), unusual.size());
    for (const std::string& p : listed) {
        EXPECT_TRUE(File::isfile(p)) << "path: " << p;
        EXPECT_EQ(File::fullpath(p), p);
        EXPECT_EQ(File::dirname(p), dir.path());
        EXPECT_EQ(File::extension(p), "png");
    }
}

TEST(File, IsImageJudgesTheExtension) {
    struct Case {
        std::string path;
        bool image;
    };
    // The extension is matched without regard to case, and PDF and Illustrator are refused.
    // "/a/.png" is refused because the leading dot gives it no extension, a stray byte after "png"
    // spoils the match, and a file URL is accepted.
    const Case cases[] = {
        {"/a/x.jpg", true},        {"/a/x.JPEG", true},     {"/a/x.png", true},
        {"/a/x.gif", true},        {"/a/x.tga", true},      {"/a/x.webp", true},
        {"/a/x.ico", true},        {"/a/x.svg", true},      {"/a/x.SVG", true},
        {"/a/x.pdf", false},       {"/a/x.PDF", false},     {"/a/x.ai", false},
        {"/a/x.Ai", false},        {"/a/x.txt", false},     {"/a/x.pdfx", false},
        {"/a/noext", false},       {"/a/.png", false},      {"/a/x.", false},
        {"file:///a/x.bmp", true}, {"/a/x.png\xff", false}, {"/a/x.HEIC", true},
        {"/a/x.heif", true},       {"/a/x.avif", true},     {"/a/x.jxl", true},
    };
    for (const Case& c : cases) EXPECT_EQ(File::isImage(c.path), c.image) << "path: " << c.path;
}

}  // namespace
