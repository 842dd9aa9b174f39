// Trash, delete, rename, copy and move on real files, with their undos.

#include "viewer/fileops/file_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "tests/viewer/fileops/fileops_support.h"
#include "viewer/fileops/trash.h"
#include "viewer/fileops/undo_stack.h"

using namespace fileops;
using namespace fileops_test;

namespace {

class FileOpsTest : public ::testing::Test {
protected:
    // Members are built before SetUp runs, so dir already exists here. XDG_DATA_HOME is
    // overwritten so the home trash is made under this test's own "data" folder, where the tests
    // below look for "Trash/files" and "Trash/info".
    void SetUp() override {
        trashHome = dir.mkdir("data");
        ::setenv("XDG_DATA_HOME", trashHome.c_str(), 1);
    }
    // A photo with bytes, mode and modification time of its own.
    std::string photo(const std::string& folder, const std::string& name,
                      const std::string& bytes = "JPEG bytes \x01\x02\xff", mode_t mode = 0640) {
        // Each call writes the file fresh with the given bytes and mode, then fixes its
        // modification time, so expectRestored can later tell whether an operation kept it.
        std::string p = folder + "/" + name;
        writeFile(p, bytes, mode);
        setMtime(p, 1500000000);
        return p;
    }
    // The text of the .trashinfo file that moveToTrash wrote beside the trashed file.
    std::string infoOf(const TrashedFile& t) { return readFile(t.infoPath); }

    TempDir dir;
    std::string trashHome;
};

// Bytes, name, mode and modification time are back as they were.
void expectRestored(const std::string& path, const std::string& bytes, mode_t mode) {
    // lstat, not stat, so a restored link is checked as the link itself. All 07777 mode bits are
    // compared, and the nanoseconds as well as the seconds, so a copy that rounds the time to
    // whole seconds fails here.
    ASSERT_TRUE(exists(path)) << path;
    EXPECT_EQ(readFile(path), bytes);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

// The name has a space, two non-ASCII letters and a percent sign, so every kind of escaping in the
// info file is exercised.
TEST_F(FileOpsTest, TrashOnTheHomeDiskAndRestore) {
    const std::string folder = dir.mkdir("photos with space");
    const std::string p = photo(folder, "Été 1%.jpg");
    TrashResult r = moveToTrash(p, stamp(p));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(exists(p));
    EXPECT_EQ(r.trashed.trashedPath, trashHome + "/Trash/files/Été 1%.jpg");
    EXPECT_EQ(r.trashed.infoPath, trashHome + "/Trash/info/Été 1%.jpg.trashinfo");
    // The home trash names the original by its absolute path, percent-encoded.
    const std::string info = infoOf(r.trashed);
    // The whole file must match: the header, then Path, then a DeletionDate of the form
    // 2017-07-14T02:40:00 with no zone, each line ending in a newline and nothing after.
    const std::regex form(
        "\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(info, m, form)) << info;
    // Each byte outside the plain set becomes %XX: the space gives %20, the UTF-8 bytes C3 89 and
    // C3 A9 of the two accented letters give %C3%89 and %C3%A9, and the percent sign itself gives
    // %25.
    EXPECT_EQ(m[1].str(), dir.path() + "/photos%20with%20space/%C3%89t%C3%A9%201%25.jpg");
    struct stat st {};
    // The home trash folder must be private to the user, mode 0700.
    ASSERT_EQ(::stat((trashHome + "/Trash").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(restoreFromTrash(r.trashed).ok);
    expectRestored(p, "JPEG bytes \x01\x02\xff", 0640);
    EXPECT_FALSE(exists(r.trashed.infoPath));
    EXPECT_FALSE(exists(r.trashed.trashedPath));
}

// The second file with the same name must not overwrite the first in the trash; only the two paths
// being different is required, not how the second is named.
TEST_F(FileOpsTest, SameNameTwiceGetsTwoPlacesInTheTrash) {
    const std::string a = photo(dir.path(), "a.jpg", "first");
    TrashResult first = moveToTrash(a, stamp(a));
    const std::string b = photo(dir.path(), "a.jpg", "second");
    TrashResult second = moveToTrash(b, stamp(b));
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_NE(first.trashed.trashedPath, second.trashed.trashedPath);
    EXPECT_EQ(readFile(first.trashed.trashedPath), "first");
    EXPECT_EQ(readFile(second.trashed.trashedPath), "second");
    // The newest comes back first; the older one then finds its name taken.
    ASSERT_TRUE(restoreFromTrash(second.trashed).ok);
    // Restoring the older entry would overwrite the newer file, so it is refused with "is there
    // now" and the older copy stays in the trash untouched.
    Result older = restoreFromTrash(first.trashed);
    EXPECT_FALSE(older.ok);
    EXPECT_NE(older.error.find("is there now"), std::string::npos) << older.error;
    EXPECT_EQ(readFile(a), "second");
    EXPECT_EQ(readFile(first.trashed.trashedPath), "first");
}

// A separate tmpfs mount stands for a second disk, so the file cannot be renamed into the home
// trash.
TEST_F(FileOpsTest, TrashOnASecondDiskUsesItsOwnTrash) {
    TmpfsMount disk(dir / "disk");
    REQUIRE_MOUNT(disk);
    const std::string folder = disk / "sub";
    ::mkdir(folder.c_str(), 0755);
    const std::string p = photo(folder, "b c.png", "png bytes");
    TrashResult r = moveToTrash(p, stamp(p));
    ASSERT_TRUE(r.ok) << r.error;
    // The per-user trash sits at the top of the mount, named ".Trash-" plus the numeric user id,
    // and must be mode 0700 and owned by that user.
    const std::string trash = disk / (".Trash-" + std::to_string(::getuid()));
    EXPECT_EQ(r.trashed.trashedPath, trash + "/files/b c.png");
    // Relative to the top of that disk.
    EXPECT_NE(infoOf(r.trashed).find("\nPath=sub/b%20c.png\n"), std::string::npos)
        << infoOf(r.trashed);
    struct stat st {};
    ASSERT_EQ(::lstat(trash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_FALSE(exists(trashHome + "/Trash/files/b c.png"));
    ASSERT_TRUE(restoreFromTrash(r.trashed).ok);
    expectRestored(p, "png bytes", 0640);
}

// mkdir's mode is reduced by the umask, so chmod is needed to be sure the shared ".Trash" really
// has the sticky bit and mode 01777.
TEST_F(FileOpsTest, TrashOnASecondDiskPrefersTheSharedStickyTrash) {
    TmpfsMount disk(dir / "disk");
    REQUIRE_MOUNT(disk);
    const std::string shared = disk / ".Trash";
    ::mkdir(shared.c_str(), 01777);
    ::chmod(shared.c_str(), 01777);
    const std::string p = photo(disk.path(), "c.jpg");
    TrashResult r = moveToTrash(p, stamp(p));
    ASSERT_TRUE(r.ok) << r.error;
    // Inside the shared trash each user gets a folder named by the numeric user id.
    EXPECT_EQ(r.trashed.trashedPath, shared + "/" + std::to_string(::getuid()) + "/files/c.jpg");
    EXPECT_NE(infoOf(r.trashed).find("\nPath=c.jpg\n"), std::string::npos);

    // Without its sticky bit the shared trash is not trusted.
    ASSERT_TRUE(restoreFromTrash(r.trashed).ok);
    ::chmod(shared.c_str(), 0777);
    // The file was restored to p just above, so a fresh stamp is taken; with the sticky bit gone
    // the per-user ".Trash-uid" folder is used instead.
    r = moveToTrash(p, stamp(p));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.trashed.trashedPath,
              disk / (".Trash-" + std::to_string(::getuid()) + "/files/c.jpg"));
}

// On a read-only mount no trash can be made, which the result reports through noTrash as well as
// an error mentioning "read-only".
TEST_F(FileOpsTest, NoTrashOnAReadOnlyDiskSaysSoAndKeepsTheFile) {
    TmpfsMount disk(dir / "disk");
    REQUIRE_MOUNT(disk);
    const std::string p = photo(disk.path(), "d.jpg");
    ASSERT_TRUE(disk.makeReadOnly());
    TrashResult r = moveToTrash(p, stamp(p));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.noTrash);
    EXPECT_NE(r.error.find("read-only"), std::string::npos) << r.error;
    EXPECT_EQ(readFile(p), "JPEG bytes \x01\x02\xff");
    // Deleting it for good is refused the same way, and says why.
    Result d = deletePermanently(p, stamp(p));
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(exists(p));
}

// A trash folder that is not a real folder of the user's is never used: the
// file stays, and the caller learns that no trash can be had there.
TEST_F(FileOpsTest, AForgedTrashOnASecondDiskIsNotUsed) {
    TmpfsMount disk(dir / "disk");
    REQUIRE_MOUNT(disk);
    // The per-user trash path is first taken by something that is not a folder of the user's.
    const std::string own = disk / (".Trash-" + std::to_string(::getuid()));
    const std::string elsewhere = dir.mkdir("elsewhere");
    const struct {
        const char* what;
        void (*forge)(const std::string& own, const std::string& elsewhere);
    } cases[] = {
        {"a file", [](const std::string& o, const std::string&) { writeFile(o, "x"); }},
        {"a link to another folder",
         [](const std::string& o, const std::string& e) { ::symlink(e.c_str(), o.c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(own.c_str());
        c.forge(own, elsewhere);
        const std::string p = photo(disk.path(), "o.jpg");
        TrashResult r = moveToTrash(p, stamp(p));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.noTrash);
        EXPECT_EQ(readFile(p), "JPEG bytes \x01\x02\xff");
        // An empty "elsewhere" shows the symlink was never followed.
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
}

// The link itself goes to the trash and comes back as a link; its target is neither moved nor
// changed.
TEST_F(FileOpsTest, ASymlinkIsTrashedAsTheLink) {
    const std::string target = photo(dir.path(), "target.jpg");
    const std::string link = dir / "link.jpg";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    TrashResult r = moveToTrash(link, stamp(link));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(exists(link));
    EXPECT_EQ(readFile(target), "JPEG bytes \x01\x02\xff");
    struct stat st {};
    ASSERT_EQ(::lstat(r.trashed.trashedPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_TRUE(restoreFromTrash(r.trashed).ok);
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Another program replaced, rewrote or removed the file after it was shown:
// no operation touches what is there now.
TEST_F(FileOpsTest, AFileChangedSinceItWasShownIsNotTouched) {
    // Each case changes the file after its stamp was taken; "says" is the wording every one of the
    // five operations must put in its error.
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
        const char* says;
    };
    const Case cases[] = {
        {"replaced",
         [](const std::string& p) {
             writeFile(p + ".new", "other");
             ::rename((p + ".new").c_str(), p.c_str());
         },
         "replaced"},
        {"rewritten in place",
         [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "more"; },
         "changed"},
        {"removed", [](const std::string& p) { ::unlink(p.c_str()); }, "no longer there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.mkdir(c.what);
        const std::string p = photo(folder, "seen.jpg");
        // The stamp is what the user last saw; every operation below is given this one, not a
        // fresh one.
        const FileStamp seen = stamp(p);
        c.change(p);
        const bool there = exists(p);
        // What is on disk after the change, so the test can show that no operation altered it.
        const std::string now = there ? readFile(p) : "";
        const std::string other = dir.mkdir(std::string(c.what) + " target");
        std::string renamed;
        // All five operations run one after another on the same changed file; since each must fail
        // and touch nothing, each later one finds the state the first one found.
        const std::vector<std::pair<const char*, Result>> results = {
            {"trash", moveToTrash(p, seen)},
            {"delete", deletePermanently(p, seen)},
            {"rename", renameFile(p, seen, "new.jpg", &renamed)},
            {"move", transferFile(p, seen, other, true, Collision::Ask)},
            {"copy", transferFile(p, seen, other, false, Collision::Ask)},
        };
        for (const auto& [op, r] : results) {
            EXPECT_FALSE(r.ok) << op;
            EXPECT_NE(r.error.find(c.says), std::string::npos) << op << ": " << r.error;
        }
        EXPECT_EQ(exists(p), there);
        if (there) {
            EXPECT_EQ(readFile(p), now);
        }
        EXPECT_FALSE(exists(folder + "/new.jpg"));
        EXPECT_TRUE(std::filesystem::is_empty(other));
        EXPECT_FALSE(exists(trashHome + "/Trash/files/seen.jpg"));
    }
}

// Three files are trashed in order and each gets an undo step that restores its own trashed entry,
// captured by value.
TEST_F(FileOpsTest, DeletionsUndoInReverseOrder) {
    UndoStack undo;
    std::vector<std::string> paths;
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) {
        const std::string p = photo(dir.path(), name, std::string("bytes of ") + name);
        paths.push_back(p);
        TrashResult r = moveToTrash(p, stamp(p));
        ASSERT_TRUE(r.ok) << r.error;
        undo.push(
            {std::string("trash ") + name, [t = r.trashed] { return restoreFromTrash(t); }, p, {}});
    }
    // After undoing step i, exactly the files from i on are back; for example, after the first
    // pass (i = 2) only 3.jpg exists.
    for (int i = 2; i >= 0; --i) {
        UndoStep step;
        ASSERT_TRUE(undo.undo(&step).ok);
        EXPECT_EQ(step.back, paths[i]);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(exists(paths[j]), j >= i) << j;
    }
    // Once the stack is empty, undo reports failure instead of doing anything.
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.undo().ok);
}

// Pushing 120 steps keeps only the newest 100, so the top is still the last one pushed.
TEST(UndoStackTest, ForgetsTheOldestStepsPastItsLimits) {
    UndoStack undo;
    for (int i = 0; i < 120; ++i) undo.push({std::to_string(i), nullptr, {}, {}});
    EXPECT_EQ(undo.size(), 100u);
    EXPECT_EQ(undo.top()->label, "119");
    // Kept bytes count too: three steps of 100 MiB keep the newest two.
    UndoStack big;
    for (int i = 0; i < 3; ++i)
        big.push({std::to_string(i), nullptr, {}, {}, -1, size_t(100) << 20});
    EXPECT_EQ(big.size(), 2u);
    UndoStep step;
    // A step without an undo function fails, yet step is still filled with the newest kept step,
    // "2".
    EXPECT_FALSE(big.undo(&step).ok);  // a step without an undo says so
    EXPECT_EQ(step.label, "2");
    // One step larger than the limit is still kept.
    big.push({"huge", nullptr, {}, {}, -1, size_t(1) << 30});
    EXPECT_EQ(big.top()->label, "huge");
}

// Appending to the file while it is in the trash makes its restore refused with "changed"; the
// info file stays, so the entry is still in the trash.
TEST_F(FileOpsTest, UndoIsRefusedWhenTheTrashedFileWasChanged) {
    const std::string p = photo(dir.path(), "e.jpg");
    TrashResult r = moveToTrash(p, stamp(p));
    ASSERT_TRUE(r.ok);
    std::ofstream(r.trashed.trashedPath, std::ios::app) << "edited in the trash";
    Result back = restoreFromTrash(r.trashed);
    EXPECT_FALSE(back.ok);
    EXPECT_NE(back.error.find("changed"), std::string::npos) << back.error;
    EXPECT_FALSE(exists(p));
    EXPECT_TRUE(exists(r.trashed.infoPath));
}

// Every refusal must give its reason and leave both f.jpg and taken.jpg as they were.
TEST_F(FileOpsTest, RenameRefusesWithAReasonAndKeepsTheFile) {
    const std::string p = photo(dir.path(), "f.jpg");
    photo(dir.path(), "taken.jpg", "other");
    const struct {
        std::string name;
        const char* says;
    } cases[] = {
        {"", "empty"},
        {"a/b.jpg", "slash"},
        {".", "folder"},
        {"..", "folder"},
        {"taken.jpg", "exists already"},
        {std::string(300, 'n') + ".jpg", "too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = renameFile(p, stamp(p), c.name, nullptr);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_EQ(readFile(p), "JPEG bytes \x01\x02\xff");
        EXPECT_EQ(readFile(dir / "taken.jpg"), "other");
    }
}

TEST_F(FileOpsTest, RenameAndRenameBack) {
    const std::string p = photo(dir.path(), "g.jpg");
    std::string renamed;
    // The new name holds a space and a non-ASCII letter; renamed receives the full new path.
    ASSERT_TRUE(renameFile(p, stamp(p), "h é.jpg", &renamed).ok);
    EXPECT_EQ(renamed, dir / "h é.jpg");
    EXPECT_FALSE(exists(p));
    const FileStamp after = stamp(renamed);
    ASSERT_TRUE(renameBack(renamed, after, p).ok);
    expectRestored(p, "JPEG bytes \x01\x02\xff", 0640);

    // Taking the name back is refused when another file took it meanwhile.
    ASSERT_TRUE(renameFile(p, stamp(p), "h.jpg", &renamed).ok);
    // Another file now holds the old name g.jpg, so renameBack must refuse and leave both files.
    photo(dir.path(), "g.jpg", "newcomer");
    Result r = renameBack(renamed, stamp(renamed), p);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(readFile(p), "newcomer");
    EXPECT_TRUE(exists(renamed));
}

// A read-only mount makes the rename fail; the error must say "read-only" and the file keeps its
// bytes.
TEST_F(FileOpsTest, RenameInAReadOnlyFolderSaysWhy) {
    TmpfsMount disk(dir / "disk");
    REQUIRE_MOUNT(disk);
    const std::string p = photo(disk.path(), "i.jpg");
    ASSERT_TRUE(disk.makeReadOnly());
    Result r = renameFile(p, stamp(p), "j.jpg", nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("read-only"), std::string::npos) << r.error;
    EXPECT_EQ(readFile(p), "JPEG bytes \x01\x02\xff");
}

// dst already holds a k.jpg, so every transfer of src/k.jpg collides with it; the table gives, for
// each choice, what is made and where the old file ends up.
TEST_F(FileOpsTest, CopyAndMoveWithEachCollisionChoice) {
    const std::string src = dir.mkdir("src"), dst = dir.mkdir("dst");
    photo(dst, "k.jpg", "old one");
    const struct {
        Collision collision;
        bool move;
        const char* target;        // the file made; empty when nothing is
        const char* oldOneEndsUp;  // where the file that was there goes
    } cases[] = {
        {Collision::Ask, false, "", "k.jpg"},
        {Collision::Skip, true, "", "k.jpg"},
        {Collision::KeepBoth, false, "k 2.jpg", "k.jpg"},
        {Collision::KeepBoth, true, "k 2.jpg", "k.jpg"},
        {Collision::Replace, true, "k.jpg", "trash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.move ? " moved" : " copied"));
        // Each case starts from a fresh source with its own bytes and mode 0600, distinct from the
        // old one's 0640.
        const std::string p = photo(src, "k.jpg", "new one", 0600);
        const FileStamp seen = stamp(p);
        TransferResult r = transferFile(p, seen, dst, c.move, c.collision);
        if (c.collision == Collision::Ask) {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.collided);
        } else {
            ASSERT_TRUE(r.ok) << r.error;
        }
        if (*c.target) {
            EXPECT_EQ(r.target, dst + "/" + c.target);
            expectRestored(r.target, "new one", 0600);
        }
        // The source stays unless it was moved and something was made: Ask and Skip make nothing,
        // so even a move keeps it.
        EXPECT_EQ(exists(p), !c.move || !*c.target);
        if (std::string(c.oldOneEndsUp) == "trash") {
            ASSERT_TRUE(r.replaced);
            EXPECT_EQ(readFile(r.replacedFile.trashedPath), "old one");
        } else {
            EXPECT_EQ(readFile(dst + "/" + c.oldOneEndsUp), "old one");
        }
        // Undo puts everything back where it was.
        ASSERT_TRUE(undoTransfer(r, p, seen).ok);
        expectRestored(p, "new one", 0600);
        EXPECT_EQ(readFile(dst + "/k.jpg"), "old one");
        EXPECT_FALSE(exists(dst + "/k 2.jpg"));
    }
}

// The tmpfs is a different filesystem from the temporary folder, and rename(2) cannot cross
// filesystems, so the move must copy the bytes and then delete.
TEST_F(FileOpsTest, MoveToAnotherDiskCopiesThenDeletes) {
    TmpfsMount disk(dir / "disk");
    REQUIRE_MOUNT(disk);
    // 300,000 bytes and the unusual mode 0604 show that the content and mode survive the copy.
    const std::string p = photo(dir.path(), "l.jpg", std::string(300000, 'p'), 0604);
    const FileStamp seen = stamp(p);
    TransferResult r = transferFile(p, seen, disk.path(), true, Collision::Ask);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(exists(p));
    expectRestored(disk / "l.jpg", std::string(300000, 'p'), 0604);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.path()), {}), 1);
    ASSERT_TRUE(undoTransfer(r, p, seen).ok);
    expectRestored(p, std::string(300000, 'p'), 0604);
    EXPECT_FALSE(exists(disk / "l.jpg"));
}

// A full disk and a read-only folder: the original stays whole and the
// reason is given; nothing half-written is left behind.
TEST_F(FileOpsTest, CopyAndMoveOntoAFullOrReadOnlyDiskKeepTheOriginal) {
    // The 64k tmpfs cannot hold the 200,000-byte file, so copy and move both fail there part way
    // or before writing.
    TmpfsMount full(dir / "full", "size=64k");
    REQUIRE_MOUNT(full);
    TmpfsMount ro(dir / "ro");
    REQUIRE_MOUNT(ro);
    ASSERT_TRUE(ro.makeReadOnly());
    const std::string big(200000, 'b');
    const struct {
        const TmpfsMount* disk;
        bool move;
        const char* says;
    } cases[] = {
        {&full, false, "full"},
        {&full, true, "full"},
        {&ro, true, "read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says + std::string(c.move ? " move" : " copy"));
        const std::string p = photo(dir.path(), "m.jpg", big);
        TransferResult r = transferFile(p, stamp(p), c.disk->path(), c.move, Collision::Ask);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        expectRestored(p, big, 0640);
        // An empty destination proves no partial file was left after the failure.
        EXPECT_TRUE(std::filesystem::is_empty(c.disk->path()));
    }
}

// Copying out would succeed but the source cannot be removed from the read-only mount, so the move
// must fail with "read-only" and leave no copy in dst.
TEST_F(FileOpsTest, MoveOutOfAReadOnlyFolderKeepsBothSidesAsTheyWere) {
    TmpfsMount ro(dir / "ro");
    REQUIRE_MOUNT(ro);
    const std::string p = photo(ro.path(), "n.jpg");
    ASSERT_TRUE(ro.makeReadOnly());
    const std::string dst = dir.mkdir("dst");
    TransferResult r = transferFile(p, stamp(p), dst, true, Collision::Ask);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("read-only"), std::string::npos) << r.error;
    EXPECT_TRUE(exists(p));
    EXPECT_TRUE(std::filesystem::is_empty(dst));
}

}  // namespace
