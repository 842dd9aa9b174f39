/*
 * Finds the application's resource folder and resolves resource names inside it. root() tries a
 * folder set by the caller, then share/mura beside the running executable, then the build tree's
 * folder. path() joins a checked name to root() and answers only for an existing regular file.
 */
#include "prefs/resources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

// A function-local static; while it is empty, root() searches instead of using an override.
std::string& overrideRoot() {
    static std::string dir;
    return dir;
}

bool isDirectory(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executableDir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Whether a relative resource name stays inside the folder.
bool isContained(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    size_t i = 0;
    // Using <= lets the last component be checked as well. For example, "a/.." splits into "a" and
    // "..", and ".." is rejected, while "a/..b" passes.
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string_view::npos) j = name.size();
        if (name.substr(i, j - i) == "..") return false;
        i = j + 1;
    }
    return true;
}

}  // namespace

std::string Resources::root() {
    if (!overrideRoot().empty()) return overrideRoot();
    // Installed: <prefix>/bin/mura beside <prefix>/share/mura. The build tree mirrors
    // that layout in <build>/share/mura, for the binaries and tests built there.
    std::string installed = executableDir() + "/../share/mura";
    if (isDirectory(installed)) {
        // Said without the "bin/..", as users would write it.
        char real[PATH_MAX];
        // realpath resolves the "..", turning "/usr/bin/../share/mura" into "/usr/share/mura"; if
        // it fails, the unresolved path is returned.
        return ::realpath(installed.c_str(), real) ? std::string(real) : installed;
    }
    std::string build = MURA_BUILD_SHARE_DIR "/mura";
    return isDirectory(build) ? build : std::string();
}

std::string Resources::iconsRoot() {
    const std::string r = root();
    const size_t slash = r.rfind('/');
    // The folder is derived from the text alone: "/usr/share/mura" gives "/usr/share/icons". It is
    // "" when root() is empty.
    return slash == std::string::npos ? std::string() : r.substr(0, slash) + "/icons";
}

void Resources::root(std::string_view dir) { overrideRoot() = std::string(dir); }

std::optional<std::string> Resources::path(std::string_view name, std::string_view type) {
    std::string base = root();
    if (base.empty() || !isContained(name) || type.find('/') != std::string_view::npos)
        return std::nullopt;
    std::string p = base + "/" + std::string(name);
    if (!type.empty()) p += "." + std::string(type);
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted, while directories and
    // other file types are not.
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return p;
}
