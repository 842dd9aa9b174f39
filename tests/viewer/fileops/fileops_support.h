#pragma once
// Folders and disks for the file-operation tests: real files, and tmpfs mounts
// standing in for a second disk, a full one and a read-only one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/viewer/util/temp_dir.h"
#include "viewer/fileops/file_stamp.h"

namespace fileops_test {

inline void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Sets a file's modification time to a whole second in the past, so a test can
// tell it is kept.
inline void setMtime(const std::string& path, long long sec, long nsec = 123456789) {
    const struct timespec times[2] = {{sec, 0}, {sec, nsec}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline fileops::FileStamp stamp(const std::string& path) {
    auto s = fileops::stampOf(path);
    EXPECT_TRUE(s.has_value()) << path;
    return s.value_or(fileops::FileStamp{});
}

// A tmpfs mounted on a folder of its own for the life of the object; ok() is
// false (with why()) when this process may not mount.
class TmpfsMount {
public:
    explicit TmpfsMount(const std::string& where, const std::string& options = "size=4m")
        : path_(where) {
        ::mkdir(where.c_str(), 0755);
        if (::geteuid() != 0) {
            why_ = "not running as root, so no file system can be mounted";
            return;
        }
        if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why_ = std::string("mounting a tmpfs failed: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Makes the mount read-only; root included, nothing can be written there.
    bool makeReadOnly() {
        return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
};

#define REQUIRE_MOUNT(m) \
    if (!(m).ok()) GTEST_SKIP() << "skipped: " << (m).why()

}  // namespace fileops_test
