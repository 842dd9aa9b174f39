#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace fileops {

// The outcome of an operation on a file: ok, or a sentence that tells the user
// why nothing was done (or, where said, what was done instead).
struct Result {
    bool ok = true;
    std::string error;
    static Result success() { return {}; }
    static Result failure(std::string why) { return {false, std::move(why)}; }
};

// Which file a path named when it was looked at: its device and inode, size
// and modification time. A file another program replaced, rewrote or touched
// since then has another stamp. Taken with lstat: a symbolic link is stamped
// as the link.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    mode_t mode = 0;
    long long mtimeSec = 0;
    long mtimeNsec = 0;

    bool sameFile(const FileStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtimeSec == o.mtimeSec &&
               mtimeNsec == o.mtimeNsec;
    }
};

// The stamp of path now; none when it cannot be read (err gets errno).
std::optional<FileStamp> stampOf(const std::string& path, int* err = nullptr);

// A sentence for the user naming what errno means for an operation on a file:
// "The disk is full.", "The folder is read-only.", ...
std::string describeError(int err);

// The name after the last slash, and what comes before it ("." for none).
std::string baseName(std::string_view path);
std::string dirName(std::string_view path);

// Checks that path still names the file stamped as seen: a missing file, or
// one replaced or changed by another program since, is refused with a reason.
Result checkUnchanged(const std::string& path, const FileStamp& seen);

// Writes bytes to path through a temporary file beside it: written, synced,
// given the old file's permissions, owner (where allowed) and extended
// attributes, then renamed over it, and the folder synced. On any failure the
// temporary file goes and path is left as it was. When mtime is given the new
// file gets that modification time (seconds, nanoseconds).
Result replaceContents(const std::string& path, const std::string& bytes,
                       const struct timespec* mtime = nullptr);

// Writes all of data to fd, going on after interruptions; false with errno set
// on failure.
bool writeAll(int fd, const char* data, size_t size);

// The whole content of a regular file, at most maxBytes; none with a reason.
std::optional<std::string> readWholeFile(const std::string& path, long long maxBytes,
                                         std::string* error);

}  // namespace fileops
