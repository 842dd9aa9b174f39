/*
 * Performs the viewer's file changes: permanent delete, rename, copy or move into a folder, and
 * undo of these. Each one first uses checkUnchanged to confirm that the path is still the file
 * stamped when shown. Renames go through renameNoReplace, so an existing name is never
 * overwritten. Copies and cross-device moves go through copyInto, which builds a synced,
 * byte-compared temporary file and renames it into place. transferFile records what it did in a
 * TransferResult (target, its stamp, a file sent to the trash), and undoTransfer reverses exactly
 * that record.
 */
#include "viewer/fileops/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fileops {

Result deletePermanently(const std::string& path, const FileStamp& seen) {
    // The stamp check comes first, so a file another program replaced or edited is not removed;
    // unlink removes a symlink itself, not what it points to.
    if (Result check = checkUnchanged(path, seen); !check.ok) return check;
    if (::unlink(path.c_str()) != 0) return Result::failure(describeError(errno));
    return Result::success();
}

std::string invalidNameReason(const std::string& newName) {
    // The checks run in order and the first failing one gives the message; "a/b", for example, is
    // reported for its slash.
    if (newName.empty()) return "The name is empty.";
    if (newName.find('/') != std::string::npos) return "A file name cannot contain a slash (/).";
    if (newName.find('\0') != std::string::npos) return "A file name cannot contain a NUL byte.";
    if (newName == "." || newName == "..") return "\"" + newName + "\" names a folder, not a file.";
    return {};
}

namespace {

// Renames without ever replacing: errno EEXIST when to is taken.
int renameNoReplace(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the kernel fail with EEXIST when to exists. Only EINVAL, a file
    // system without that flag, leads to the fallback below.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system without exclusive renames: a hard link is exclusive too.
    struct stat st {};
    // An existing name is refused at once. link fails with EEXIST if the name appears after this
    // check, and after a successful link the old name is unlinked.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // When linking fails for another reason, a plain rename is tried and its errno, or 0, is
    // returned.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // ("/a/", "x") gives "/a/x", ("/", "x") gives "/x" and ("/a", "x") gives "/a/x"; the size > 1
    // test leaves "/" to the second branch.
    return (folder.size() > 1 && folder.back() == '/') ? folder + name
           : folder == "/"                             ? "/" + name
                                                       : folder + "/" + name;
}

// Reads up to size bytes; the count read, -1 on error.
ssize_t readFull(int fd, char* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        // read may return fewer bytes than asked, so the loop repeats until size bytes or end of
        // file; a short count therefore means end of file.
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Whether the two open files hold the same bytes, read from their starts.
bool sameBytes(int a, int b) {
    // Both descriptors are rewound because the copy loop left them at end of file.
    if (::lseek(a, 0, SEEK_SET) != 0 || ::lseek(b, 0, SEEK_SET) != 0) return false;
    std::vector<char> x(1 << 20), y(1 << 20);
    for (;;) {
        const ssize_t n = readFull(a, x.data(), x.size());
        const ssize_t m = readFull(b, y.data(), y.size());
        // Because readFull fills the whole buffer except at end of file, equal files give equal
        // counts every round; different counts mean different lengths.
        if (n < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0) return false;
    }
}

// Copies the regular file src (still as stamped) to dest, which must not
// exist: through a temporary file beside dest that gets src's permissions and
// modification time, is synced and compared with src before it takes dest's
// name. Returns 0 or a reason.
Result copyInto(const std::string& src, const FileStamp& seen, const std::string& dest,
                FileStamp* made) {
    // O_NOFOLLOW makes a symlink fail with ELOOP, which is reported as a link that cannot go to
    // another disk.
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return Result::failure(errno == ELOOP ? "A link cannot be copied to another disk."
                                              : describeError(errno));
    struct stat st {};
    // The open descriptor is matched against the stamp's device and inode, so the bytes copied
    // belong to the file shown.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != seen.ino ||
        st.st_dev != seen.dev) {
        ::close(in);
        return Result::failure(
            "Another program replaced the file since it was shown; nothing was done.");
    }
    // dest "/p/a.jpg" gives "/p/.a.jpg.mura-XXXXXX"; mkostemp fills in the Xs and creates the file
    // exclusively in dest's folder, so the final rename stays on one file system.
    std::string tmpl = joinPath(dirName(dest), "." + baseName(dest) + ".mura-XXXXXX");
    const int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return Result::failure(describeError(err));
    }
    // Each failure after this point closes both files and removes the temporary, so no partial
    // copy is left.
    auto fail = [&](std::string why) {
        ::close(out);
        ::unlink(tmpl.c_str());
        ::close(in);
        return Result::failure(std::move(why));
    };
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = readFull(in, buf.data(), buf.size());
        if (n < 0) return fail(describeError(errno));
        if (n == 0) break;
        if (!writeAll(out, buf.data(), static_cast<size_t>(n))) return fail(describeError(errno));
    }
    // The mask 07777 keeps permission, setuid, setgid and sticky bits and drops the file-type bits
    // of st_mode.
    if (::fchmod(out, st.st_mode & 07777) != 0) return fail(describeError(errno));
    // times[0] is the access time and times[1] the modification time, both taken from the source.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) return fail(describeError(errno));
    if (::fsync(out) != 0) return fail(describeError(errno));
    if (!sameBytes(in, out)) return fail("The copy does not match the original; it was removed.");
    // The source is checked again just before the rename, so a change made during the copy aborts
    // it.
    if (Result check = checkUnchanged(src, seen); !check.ok) return fail(check.error);
    // A file that took dest's name meanwhile makes this fail with EEXIST instead of being
    // overwritten.
    if (const int err = renameNoReplace(tmpl, dest); err != 0) return fail(describeError(err));
    if (made) {
        struct stat ost {};
        // made is stamped from the still-open descriptor, which after the rename is the file at
        // dest; if fstat fails, made stays as it was.
        if (::fstat(out, &ost) == 0)
            *made = FileStamp{ost.st_dev,  ost.st_ino,         ost.st_size,
                              ost.st_mode, ost.st_mtim.tv_sec, ost.st_mtim.tv_nsec};
    }
    ::close(out);
    ::close(in);
    // Syncing the folder makes the rename durable; a failure here is ignored because the copy is
    // already in place.
    const int dfd = ::open(dirName(dest).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return Result::success();
}

// "name.ext" as its nth alternative: "name 2.ext", "name 3.ext", ...
std::string keepBothName(const std::string& name, int n) {
    // ("photo.jpg", 2) gives "photo 2.jpg"; "README" or ".hidden", with no dot or only a leading
    // one, gives "README 2" or ".hidden 2".
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + " " + std::to_string(n);
    return name.substr(0, dot) + " " + std::to_string(n) + name.substr(dot);
}

}  // namespace

Result renameFile(const std::string& path, const FileStamp& seen, const std::string& newName,
                  std::string* newPath) {
    if (std::string why = invalidNameReason(newName); !why.empty()) return Result::failure(why);
    const std::string target = joinPath(dirName(path), newName);
    // newPath is set before the stamp check and the rename, so it holds the target even when
    // either fails.
    if (newPath) *newPath = target;
    // Renaming to the current name succeeds without touching the file or checking its stamp.
    if (target == path) return Result::success();
    if (Result check = checkUnchanged(path, seen); !check.ok) return check;
    const int err = renameNoReplace(path, target);
    if (err == EEXIST) return Result::failure("A file named \"" + newName + "\" exists already.");
    if (err != 0) return Result::failure(describeError(err));
    return Result::success();
}

Result renameBack(const std::string& from, const FileStamp& stamp, const std::string& to) {
    if (Result check = checkUnchanged(from, stamp); !check.ok) return check;
    const int err = renameNoReplace(from, to);
    if (err == EEXIST)
        return Result::failure("A file named \"" + baseName(to) + "\" is there now.");
    if (err != 0) return Result::failure(describeError(err));
    return Result::success();
}

TransferResult transferFile(const std::string& path, const FileStamp& seen,
                            const std::string& folder, bool move, Collision collision) {
    TransferResult r;
    // moved is recorded before any check, so undoTransfer can tell a move from a copy.
    r.moved = move;
    auto fail = [&r](std::string why) {
        r.ok = false;
        r.error = std::move(why);
        return r;
    };
    if (Result check = checkUnchanged(path, seen); !check.ok) return fail(check.error);
    const std::string name = baseName(path);
    std::string target = joinPath(folder, name);
    struct stat fst {};
    if (::stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode))
        return fail("The folder \"" + folder + "\" cannot be used: " +
                    (S_ISDIR(fst.st_mode) ? describeError(errno) : std::string("not a folder.")));
    struct stat tst {};
    if (::lstat(target.c_str(), &tst) == 0) {
        // The same device and inode at the target means the file is already there, for example
        // when folder is its own folder.
        if (tst.st_dev == seen.dev && tst.st_ino == seen.ino)
            return fail("The file is in that folder already.");
        switch (collision) {
            case Collision::Ask:
                r.collided = true;
                return fail("A file named \"" + name + "\" exists in that folder.");
            case Collision::Skip:
                r.skipped = true;
                return r;
            case Collision::KeepBoth: {
                // The loop tries "name 2.ext", "name 3.ext" and so on. It stops at 9999, and if
                // that name is also taken, the no-replace rename later fails with EEXIST.
                int n = 2;
                while (::lstat(target.c_str(), &tst) == 0 && n < 10000)
                    target = joinPath(folder, keepBothName(name, n++));
                break;
            }
            case Collision::Replace: {
                // The existing file goes to the trash before anything is written. undoReplace
                // restores it if a later step fails.
                std::optional<FileStamp> old = stampOf(target);
                if (!old) return fail(describeError(errno));
                TrashResult t = moveToTrash(target, *old);
                if (!t.ok)
                    return fail("The file of that name could not be moved to the trash: " +
                                t.error);
                r.replaced = true;
                r.replacedFile = t.trashed;
                break;
            }
        }
    }
    // replaced is cleared so the result does not report a replacement that was reverted.
    auto undoReplace = [&r] {
        if (r.replaced) (void)restoreFromTrash(r.replacedFile);
        r.replaced = false;
    };
    // fst is the target folder's stat; a move within the source's device is one exclusive rename,
    // with no copy.
    if (move && fst.st_dev == seen.dev) {
        if (const int err = renameNoReplace(path, target); err != 0) {
            undoReplace();
            return fail(describeError(err));
        }
        r.target = target;
        r.targetStamp = *stampOf(target);
        return r;
    }
    // For a cross-device move, the source folder's write permission is checked before copying, so
    // no copy is made that could not turn into a move.
    if (move && ::access(dirName(path).c_str(), W_OK) != 0) {
        undoReplace();
        return fail("The file cannot be removed from its folder: " + describeError(errno));
    }
    if (Result c = copyInto(path, seen, target, &r.targetStamp); !c.ok) {
        undoReplace();
        return fail(c.error);
    }
    if (move) {
        // The copy is in place and compared equal; only now does the original go.
        if (::unlink(path.c_str()) != 0) {
            // When the original cannot be removed, the copy is removed as well and the move leaves
            // things as they were.
            const int err = errno;
            ::unlink(target.c_str());
            undoReplace();
            return fail("The file cannot be removed from its folder: " + describeError(err));
        }
    }
    r.target = target;
    return r;
}

Result undoTransfer(const TransferResult& done, const std::string& original,
                    const FileStamp& originalStamp) {
    // A skip, or a result with no target, made nothing and has nothing to undo.
    if (done.skipped || done.target.empty()) return Result::success();
    if (!done.moved) {
        // Undoing a copy deletes it only while it still matches targetStamp.
        if (Result d = deletePermanently(done.target, done.targetStamp); !d.ok) return d;
    } else if (done.targetStamp.dev == originalStamp.dev) {
        if (Result b = renameBack(done.target, done.targetStamp, original); !b.ok) return b;
    } else {
        struct stat st {};
        // The original's name must still be free; this check gives a clear message before any
        // copying starts.
        if (::lstat(original.c_str(), &st) == 0)
            return Result::failure("A file named \"" + baseName(original) + "\" is there now.");
        if (Result c = copyInto(done.target, done.targetStamp, original, nullptr); !c.ok) return c;
        if (::unlink(done.target.c_str()) != 0) {
            const int err = errno;
            ::unlink(original.c_str());
            return Result::failure(describeError(err));
        }
    }
    // The trashed file comes back last, because it needs the target's name, which is free only
    // once the transferred file has left.
    if (done.replaced) return restoreFromTrash(done.replacedFile);
    return Result::success();
}

}  // namespace fileops
