#include "viewer/fileops/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace fileops {

std::string homeTrashDir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/") + "/.local/share/Trash";
}

std::string encodeTrashPath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
                          c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

// Makes dir (mode 0700) unless it exists; true when it is then a real folder
// (not a link) owned by the user.
bool ensurePrivateDir(const std::string& dir, int* err) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *err = errno;
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        *err = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        *err = EACCES;
        return false;
    }
    return true;
}

// Makes every missing folder of path (mode 0700), as for the home trash.
bool ensureDirs(const std::string& path, int* err) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *err = errno;
            return false;
        }
    }
    return true;
}

// The top folder of the file system that holds dir (a resolved path): the
// last folder upwards on the same device.
std::string topDirOf(const std::string& dir, dev_t dev) {
    std::string top = dir;
    while (top != "/") {
        const std::string up = dirName(top);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
        top = up;
    }
    return top;
}

// A trash: its folder, and the folder its info paths are relative to (empty
// for the home trash, whose paths are absolute).
struct TrashDir {
    std::string dir;
    std::string top;
};

// The trash for a file in folder (resolved) on device dev; none with a reason.
std::optional<TrashDir> trashFor(const std::string& folder, dev_t dev, int* err) {
    const std::string home = homeTrashDir();
    // The home trash may not exist yet: the device of its nearest existing folder.
    std::string probe = home;
    struct stat st {};
    while (::stat(probe.c_str(), &st) != 0 && probe != "/") probe = dirName(probe);
    if (st.st_dev == dev) {
        if (!ensureDirs(home + "/files", err) || !ensureDirs(home + "/info", err))
            return std::nullopt;
        return TrashDir{home, {}};
    }
    const std::string top = topDirOf(folder, dev);
    const std::string uid = std::to_string(::getuid());
    const std::string shared = (top == "/" ? "" : top) + "/.Trash";
    struct stat sst {};
    // The administrator's shared trash: a real folder with the sticky bit.
    if (::lstat(shared.c_str(), &sst) == 0 && S_ISDIR(sst.st_mode) && (sst.st_mode & S_ISVTX)) {
        const std::string dir = shared + "/" + uid;
        int ignored = 0;
        if (ensurePrivateDir(dir, &ignored) && ensurePrivateDir(dir + "/files", &ignored) &&
            ensurePrivateDir(dir + "/info", &ignored))
            return TrashDir{dir, top};
    }
    const std::string own = (top == "/" ? "" : top) + "/.Trash-" + uid;
    if (ensurePrivateDir(own, err) && ensurePrivateDir(own + "/files", err) &&
        ensurePrivateDir(own + "/info", err))
        return TrashDir{own, top};
    return std::nullopt;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

// "name.ext" as its nth alternative: "name.2.ext", "name.3.ext", ...
std::string numbered(const std::string& name, int n) {
    if (n == 1) return name;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

}  // namespace

TrashResult moveToTrash(const std::string& path, const FileStamp& seen) {
    TrashResult r;
    auto fail = [&r](std::string why, bool noTrash = false) {
        r.ok = false;
        r.error = std::move(why);
        r.noTrash = noTrash;
        return r;
    };
    if (Result check = checkUnchanged(path, seen); !check.ok) return fail(check.error);

    // The folder resolved; the file itself is not (a link goes as the link).
    char resolved[PATH_MAX];
    if (!::realpath(dirName(path).c_str(), resolved)) return fail(describeError(errno));
    const std::string folder = resolved;
    const std::string name = baseName(path);
    const std::string original = (folder == "/" ? "" : folder) + "/" + name;

    int err = 0;
    std::optional<TrashDir> trash = trashFor(folder, seen.dev, &err);
    if (!trash)
        return fail(
            "No trash can be made on the disk that holds the file (" + describeError(err) + ")",
            true);

    std::string infoKey;
    if (trash->top.empty()) {
        infoKey = original;
    } else {
        infoKey = trash->top == "/" ? original.substr(1) : original.substr(trash->top.size() + 1);
    }
    const std::string info = "[Trash Info]\nPath=" + encodeTrashPath(infoKey) +
                             "\nDeletionDate=" + deletionDate() + "\n";

    // The info file is made first and exclusively: it reserves the name.
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = numbered(name, n);
        const std::string infoPath = trash->dir + "/info/" + candidate + ".trashinfo";
        const std::string filesPath = trash->dir + "/files/" + candidate;
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail("The trash cannot be written: " + describeError(errno));
        }
        struct stat st {};
        if (::lstat(filesPath.c_str(), &st) == 0) {
            // A file without its info: someone else's leftover; take another name.
            ::close(fd);
            ::unlink(infoPath.c_str());
            continue;
        }
        const bool written =
            ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size()) &&
            ::fsync(fd) == 0;
        const int werr = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.c_str());
            return fail("The trash cannot be written: " + describeError(werr));
        }
        // The file was still the one seen a moment ago; check once more right
        // before it moves, the narrowest window this file system allows.
        if (Result check = checkUnchanged(path, seen); !check.ok) {
            ::unlink(infoPath.c_str());
            return fail(check.error);
        }
        if (::rename(path.c_str(), filesPath.c_str()) != 0) {
            const int rerr = errno;
            ::unlink(infoPath.c_str());
            return fail(describeError(rerr));
        }
        r.trashed = TrashedFile{path, filesPath, infoPath, seen};
        return r;
    }
    return fail("The trash holds too many files of this name.");
}

Result restoreFromTrash(const TrashedFile& trashed) {
    int err = 0;
    std::optional<FileStamp> now = stampOf(trashed.trashedPath, &err);
    if (!now) return Result::failure("The file is no longer in the trash.");
    if (now->dev != trashed.stamp.dev || now->ino != trashed.stamp.ino ||
        now->size != trashed.stamp.size || now->mtimeSec != trashed.stamp.mtimeSec ||
        now->mtimeNsec != trashed.stamp.mtimeNsec)
        return Result::failure("The file was changed in the trash; it was left there.");
    // Never over a file that took its name meanwhile.
    if (::renameat2(AT_FDCWD, trashed.trashedPath.c_str(), AT_FDCWD, trashed.originalPath.c_str(),
                    RENAME_NOREPLACE) != 0) {
        err = errno;
        if (err == EINVAL) {
            // A file system without exclusive renames: look first.
            struct stat st {};
            if (::lstat(trashed.originalPath.c_str(), &st) == 0)
                err = EEXIST;
            else if (::rename(trashed.trashedPath.c_str(), trashed.originalPath.c_str()) == 0)
                err = 0;
            else
                err = errno;
        }
        if (err == EEXIST)
            return Result::failure("A file named \"" + baseName(trashed.originalPath) +
                                   "\" is there now; the file was left in the trash.");
        if (err == ENOENT)
            return Result::failure("Its folder is gone; the file was left in the trash.");
        if (err != 0) return Result::failure(describeError(err));
    }
    ::unlink(trashed.infoPath.c_str());
    return Result::success();
}

}  // namespace fileops
