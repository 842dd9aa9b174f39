/*
 * Records and compares what a file was when the viewer showed it, turns errno values into messages
 * for the user, splits paths, and rewrites or reads whole files. stampOf takes device, inode,
 * size, mode and modification time with lstat. checkUnchanged compares a fresh stamp with a saved
 * one, first by identity and then by sameFile, so a replaced file and an edited file get different
 * messages. replaceContents writes the new bytes to a temporary file beside the original, gives it
 * the old file's attributes, syncs it and renames it over the original.
 */
#include "viewer/fileops/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace fileops {

std::optional<FileStamp> stampOf(const std::string& path, int* err) {
    struct stat st {};
    // lstat stamps a symlink as the link itself; err receives errno only when the caller passes
    // it.
    if (::lstat(path.c_str(), &st) != 0) {
        if (err) *err = errno;
        return std::nullopt;
    }
    FileStamp s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mode = st.st_mode;
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    return s;
}

std::string describeError(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
            return "The disk is full.";
        case EFBIG:
            return "The file is too large for this disk or for the limits Mura runs under.";
        case EROFS:
            return "The folder is on a read-only disk.";
        case EACCES:
        case EPERM:
            return "You do not have permission to change this folder or file.";
        case ENOENT:
            return "The file is no longer there.";
        case EEXIST:
        case ENOTEMPTY:
            return "A file of that name exists already.";
        case ENAMETOOLONG:
            return "The name is too long for this file system.";
        case EXDEV:
            return "The file is on another disk.";
        case EISDIR:
            return "That is a folder.";
        case EINVAL:
        case EILSEQ:
            return "The file system does not accept that name.";
        case EIO:
            return "The disk reported an input/output error.";
        default:
            // Any other code gets the C library's text followed by a full stop.
            return std::string(std::strerror(err)) + ".";
    }
}

std::string baseName(std::string_view path) {
    // "/a/b.jpg" gives "b.jpg", "b.jpg" stays "b.jpg", and "/a/" gives "".
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string dirName(std::string_view path) {
    // "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

Result checkUnchanged(const std::string& path, const FileStamp& seen) {
    int err = 0;
    std::optional<FileStamp> now = stampOf(path, &err);
    if (!now) {
        if (err == ENOENT) return Result::failure("The file is no longer there.");
        return Result::failure(describeError(err));
    }
    // Identity is compared first: a different file at the path is reported as replaced, and the
    // same file failing sameFile as changed.
    if (now->dev != seen.dev || now->ino != seen.ino)
        return Result::failure(
            "Another program replaced the file since it was shown; nothing was done.");
    if (!now->sameFile(seen))
        return Result::failure(
            "Another program changed the file since it was shown; nothing was done.");
    return Result::success();
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // write may accept less than asked, so the loop advances past what was written and retries
        // after EINTR; on false, errno is write's.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Copies every extended attribute of from onto to. Attributes the target
// file system does not take (or that only the system may set) are left out.
void copyXattrs(int from, int to) {
    // The first call asks only for the size of the NUL-separated name list; the second fills it,
    // and it may come back shorter.
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<size_t>(size));
    size = ::flistxattr(from, names.data(), names.size());
    if (size <= 0) return;
    // i moves past each name and its NUL before the value is read, so continue goes on to the next
    // name.
    for (size_t i = 0; i < static_cast<size_t>(size);) {
        const char* name = names.data() + i;
        i += std::strlen(name) + 1;
        const ssize_t len = ::fgetxattr(from, name, nullptr, 0);
        if (len < 0) continue;
        std::vector<char> value(static_cast<size_t>(len));
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got < 0) continue;
        (void)::fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0);
    }
}

}  // namespace

Result replaceContents(const std::string& path, const std::string& bytes,
                       const struct timespec* mtime) {
    // O_NOFOLLOW refuses to rewrite through a symlink; the open file supplies the mode, owner and
    // attributes to copy.
    const int old = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (old < 0) return Result::failure(describeError(errno));
    struct stat st {};
    if (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(old);
        return Result::failure(S_ISREG(st.st_mode) ? describeError(err)
                                                   : "Only a regular file can be rewritten.");
    }
    const std::string dir = dirName(path);
    // For a bare name, dirName gives ".", so "b.jpg" gets "./.b.jpg.mura-XXXXXX" in the same
    // folder and the rename stays on one file system.
    std::string tmpl = dir + "/." + baseName(path) + ".mura-XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        ::close(old);
        return Result::failure(describeError(err));
    }
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        ::close(old);
        return Result::failure(describeError(err));
    };
    if (!writeAll(fd, bytes.data(), bytes.size())) return fail(errno);
    // The new file takes the old one's place in every way but its bytes.
    if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(errno);
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only the owner of a file may be kept by an ordinary user; the group
        // where the user belongs to it.
        (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    copyXattrs(old, fd);
    if (mtime) {
        // UTIME_OMIT leaves the access time alone. Without mtime, the new file keeps the time it
        // was written.
        const struct timespec times[2] = {{0, UTIME_OMIT}, *mtime};
        if (::futimens(fd, times) != 0) return fail(errno);
    }
    if (::fsync(fd) != 0) return fail(errno);
    // rename swaps the files in one step: readers see either the old file or the new one, never
    // part of either.
    if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail(errno);
    ::close(fd);
    ::close(old);
    // The rename is durable once the folder is synced.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return Result::success();
}

std::optional<std::string> readWholeFile(const std::string& path, long long maxBytes,
                                         std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = describeError(errno);
        return std::nullopt;
    }
    struct stat st {};
    // A size over maxBytes is refused before anything is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        if (error)
            *error = S_ISREG(st.st_mode) ? "The file is too large." : "That is not a regular file.";
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file before the stamped size, or an error, stops the loop; the short count then
        // reports that the file changed.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != data.size()) {
        if (error) *error = "The file changed while it was read.";
        return std::nullopt;
    }
    return data;
}

}  // namespace fileops
