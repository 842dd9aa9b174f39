#include "viewer/util/file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCollator>
#include <QLocale>
#include <QMimeDatabase>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <system_error>
#include <unordered_map>

namespace {

constexpr std::string_view kFileUrlPrefix = "file:///";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes. A malformed escape, and %00 (no path may hold a NUL
// byte), stays as written.
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Resolves ".", ".." and repeated slashes of an absolute path without touching
// the file system; ".." at the root stays at the root.
std::string normalizeAbsolute(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t j = i;
        while (j < path.size() && path[j] != '/') ++j;
        std::string_view part = path.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
        i = j;
    }
    if (parts.empty()) return "/";
    std::string out;
    for (std::string_view p : parts) {
        out.push_back('/');
        out.append(p);
    }
    return out;
}

// The path with trailing slashes removed; "/" (or "///") stays "/".
std::string_view stripTrailingSlashes(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}

// The collator for file-manager order. The C/POSIX locale collates by code
// point and ignores numeric mode, so it is replaced by a neutral English one.
QCollator makeCollator() {
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Whether the string can be handed to the system: not empty, no NUL byte (the
// call would silently cut the path there and examine another item).
bool isSystemPath(const std::string& p) { return !p.empty() && p.find('\0') == std::string::npos; }

bool lstatPath(const std::string& p, struct stat& st) {
    return isSystemPath(p) && ::lstat(p.c_str(), &st) == 0;
}

// Whether the MIME type of a lower-case extension is or inherits image/*.
bool isImageExtension(const std::string& ext) {
    static const QMimeDatabase db;
    QMimeType type = db.mimeTypeForFile(
        QStringLiteral("x.") + QString::fromUtf8(ext.data(), static_cast<qsizetype>(ext.size())),
        QMimeDatabase::MatchExtension);
    if (!type.isValid()) return false;
    if (type.name().startsWith(QLatin1String("image/"))) return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [](const QString& a) { return a.startsWith(QLatin1String("image/")); });
}

// Bounds the extension cache: a folder of random names cannot grow it forever.
constexpr size_t kMaxKnownExtensions = 1024;

}  // namespace

std::string File::trimpath(std::string_view path) {
    if (path.starts_with(kFileUrlPrefix)) path.remove_prefix(kFileUrlPrefix.size() - 1);
    return std::string(path);
}

std::string File::fullpath(std::string_view path) {
    std::string p;
    if (path.starts_with(kFileUrlPrefix)) {
        std::string_view rest = path.substr(kFileUrlPrefix.size() - 1);
        rest = rest.substr(0, rest.find_first_of("?#"));
        p = percentDecode(rest);
    } else {
        p = std::string(path);
    }
    // No file name holds a NUL byte; the system calls would cut the path there.
    if (p.empty() || p.find('\0') != std::string::npos) return {};
    if (p.front() != '/') {
        std::error_code ec;
        std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (ec || cwd.empty()) return {};
        p = cwd.native() + "/" + p;
    }
    return normalizeAbsolute(p);
}

std::string File::extension(std::string_view path) {
    std::string name = basename(path);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "/") return {};
    return name.substr(dot + 1);
}

std::string File::basename(std::string_view path) {
    std::string trimmed = trimpath(path);
    std::string_view p = stripTrailingSlashes(trimmed);
    if (p == "/") return "/";
    size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string File::dirname(std::string_view path) {
    std::string trimmed = trimpath(path);
    std::string_view p = stripTrailingSlashes(trimmed);
    if (p == "/") return "/";
    size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string_view dir = stripTrailingSlashes(p.substr(0, slash));
    return dir.empty() ? "/" : std::string(dir);
}

bool File::isdir(std::string_view path) {
    struct stat st;
    return lstatPath(trimpath(path), st) && S_ISDIR(st.st_mode);
}

bool File::isfile(std::string_view path) {
    struct stat st;
    return lstatPath(trimpath(path), st) && S_ISREG(st.st_mode);
}

std::optional<std::vector<std::string>> File::scandir(std::string_view path) {
    std::string p = trimpath(path);
    if (!isSystemPath(p)) return std::nullopt;
    DIR* dir = ::opendir(p.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

std::vector<std::string> File::scandir(std::string_view path, bool fullpath) {
    std::optional<std::vector<std::string>> names = scandir(path);
    if (!names) return {};
    sortNames(*names);
    if (fullpath) {
        std::string dir = trimpath(path);
        if (dir.back() != '/') dir.push_back('/');
        for (std::string& name : *names) name = dir + name;
    }
    return std::move(*names);
}

std::vector<std::string> File::listFiles(std::string_view path, std::string* error) {
    if (error) error->clear();
    std::string dir = trimpath(path);
    if (!isSystemPath(dir)) {
        if (error) *error = std::strerror(ENOENT);
        return {};
    }
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) {
        if (error) *error = std::strerror(errno);
        return {};
    }
    if (dir.back() != '/') dir.push_back('/');
    std::vector<std::string> names;
    int readError = 0;
    for (;;) {
        // readdir reports an error only through errno, which stat also sets.
        errno = 0;
        struct dirent* e = ::readdir(handle);
        if (!e) {
            readError = errno;
            break;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        bool regular = e->d_type == DT_REG;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            // What a link leads to, or what a file system that does not
            // report types holds: stat follows links and fails on loops.
            struct stat st;
            regular = ::stat((dir + std::string(name)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) names.emplace_back(name);
    }
    ::closedir(handle);
    if (readError != 0 && error) *error = std::strerror(readError);
    sortNames(names);
    for (std::string& name : names) name.insert(0, dir);
    return names;
}

void File::sortNames(std::vector<std::string>& names) {
    QCollator collator = makeCollator();
    // One collation key per name, computed once; equal keys (a.png, A.png) fall
    // back to the bytes so that the order never depends on the input order.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const std::string& n : names)
        keys.push_back(
            collator.sortKey(QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()))));
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int c = keys[a].compare(keys[b]);
        return c != 0 ? c < 0 : names[a] < names[b];
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (size_t i : order) sorted.push_back(std::move(names[i]));
    names = std::move(sorted);
}

bool File::isImage(std::string_view path) {
    std::string ext = extension(path);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    if (ext.empty() || ext == "pdf" || ext == "ai") return false;
    if (ext == "svg") return true;
    // Read by their own decoders, whether or not the MIME database knows them.
    if (ext == "heic" || ext == "heif" || ext == "hif" || ext == "avif" || ext == "avifs" ||
        ext == "jxl")
        return true;
    // Camera RAW files (libraw); the MIME database files some of them under
    // a type that is no image type.
    if (ext == "dng" || ext == "cr2" || ext == "cr3" || ext == "nef" || ext == "arw" ||
        ext == "raf" || ext == "orf" || ext == "rw2" || ext == "pef")
        return true;

    // A folder holds few distinct extensions, and asking the MIME database
    // costs far more than the rest of listing a file: remember the answers.
    static std::mutex mutex;
    static std::unordered_map<std::string, bool> known;
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(ext); it != known.end()) return it->second;
    }
    bool image = isImageExtension(ext);
    std::lock_guard lock(mutex);
    if (known.size() < kMaxKnownExtensions) known.emplace(std::move(ext), image);
    return image;
}
