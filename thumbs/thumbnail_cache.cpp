/*
 * Reads and writes the shared thumbnail cache under one root folder. Every path is derived from
 * the MD5 of the source's URI. find() trusts a PNG only after checking its file size, its
 * dimensions and its embedded Thumb:: keys. store() and storeFailure() embed those keys and pass
 * the image to writePng, which writes a temporary file and renames it into place. Folders are made
 * on demand, so no setup call is needed before storing, and the root path is the only state.
 */
#include "thumbs/thumbnail_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "thumbs/file_uri.h"

namespace thumbs {

namespace {

// Ascending order matters: bucketFor returns the first entry large enough, and find tries buckets
// from small to large.
constexpr int kBuckets[] = {128, 256, 512, 1024};
// A cached PNG larger than this is not a thumbnail: it is not read.
constexpr qint64 kMaxThumbnailFileBytes = 32 << 20;

// Stored as the PNG Software key; adjacent-literal concatenation needs the version macro to be a
// string literal.
const char* software() { return "Mura " MURA_VERSION; }

// Failure marks live in a folder named by version, so a build with another version looks elsewhere
// and ignores marks left by earlier builds.
std::string failureFolderName() { return std::string("mura-") + MURA_VERSION; }

// Makes the folder, and any missing parent, with mode 0700 (as the XDG base
// directory rules ask of the cache folder too); an existing folder keeps the
// mode its owner gave it.
bool ensureFolder(const std::string& path, std::string* error) {
    // The folder itself is tried first; only on ENOENT does the code recurse toward the root,
    // making parents one level at a time.
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    // Saved because stat and the recursive call may overwrite errno.
    int e = errno;
    struct stat st {};
    // EEXIST on something that is not a folder falls through and is reported as ENOTDIR.
    if (e == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    if (e == ENOENT) {
        size_t slash = path.find_last_of('/');
        // Example: for /a/b/c with /a missing, the recursion reaches /a, makes it, then makes
        // /a/b, then retries /a/b/c; slash > 0 stops at a top-level name, whose parent is the
        // root.
        if (slash != std::string::npos && slash > 0 && ensureFolder(path.substr(0, slash), error)) {
            if (::mkdir(path.c_str(), 0700) == 0) return true;
            e = errno;
            // EEXIST here covers another thread or process making the same folder between the two
            // mkdir calls.
            if (e == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
        } else if (slash != std::string::npos && slash > 0) {
            // The recursive call already filled *error, so it is left as it is.
            return false;
        }
    }
    if (error) *error = path + ": " + std::strerror(e == EEXIST ? ENOTDIR : e);
    return false;
}

bool writeAllTo(int fd, const char* data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked; the loop advances past what was written and
        // retries the rest, and EINTR restarts the call.
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// uri and mtime must match exactly, mtime as whole seconds after trimming whitespace; an empty
// size passes, so a file without Thumb::Size is judged by URI and MTime alone, while a size that
// does not parse rejects it.
bool keysMatch(const QString& uri, const QString& mtime, const QString& size, const SourceInfo& src) {
    if (uri.toStdString() != src.uri) return false;
    bool ok = false;
    long long m = mtime.trimmed().toLongLong(&ok);
    if (!ok || m != src.mtime) return false;
    if (!size.isEmpty()) {
        long long s = size.trimmed().toLongLong(&ok);
        if (!ok || s != src.size) return false;
    }
    return true;
}

}  // namespace

// stat follows symlinks, so a link to a regular file is accepted, keyed by the link's own path and
// URI.
std::optional<SourceInfo> sourceInfo(const std::string& path) {
    if (path.empty() || path[0] != '/') return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    SourceInfo info;
    info.path = path;
    info.uri = fileUri(path);
    if (info.uri.empty()) return std::nullopt;
    // tv_sec drops the nanoseconds, matching the whole seconds in Thumb::MTime.
    info.mtime = st.st_mtim.tv_sec;
    info.size = st.st_size;
    return info;
}

// Trailing slashes are trimmed so that root_ + "/" builds single-slash paths and contains() can
// test the character after root_; a root of "/" is kept.
ThumbnailCache::ThumbnailCache(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string ThumbnailCache::defaultRoot() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/thumbnails";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.cache/thumbnails";
}

// Example: 200 gives 256, 1024 gives 1024, 3000 gives kLargestSize, and zero or a negative value
// gives 128.
int ThumbnailCache::bucketFor(int pixels) {
    for (int b : kBuckets)
        if (pixels <= b) return b;
    return kLargestSize;
}

const char* ThumbnailCache::folderName(int bucket) {
    switch (bucket) {
    case 128: return "normal";
    case 256: return "large";
    case 512: return "x-large";
    case 1024: return "xx-large";
    default: return nullptr;
    }
}

std::string ThumbnailCache::thumbnailPath(const SourceInfo& src, int bucket) const {
    const char* folder = folderName(bucket);
    if (!folder) return {};
    // Named by the MD5 of the URI rather than the path, so any program computing the same URI
    // finds the same file.
    return root_ + "/" + folder + "/" + md5Hex(src.uri) + ".png";
}

std::string ThumbnailCache::failurePath(const SourceInfo& src) const {
    return root_ + "/fail/" + failureFolderName() + "/" + md5Hex(src.uri) + ".png";
}

// The slash test stops a sibling such as <root>-old from counting as inside; root_ itself is not
// inside.
bool ThumbnailCache::contains(const std::string& path) const {
    return path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
           path[root_.size()] == '/';
}

QImage ThumbnailCache::find(const SourceInfo& src, int pixels) const {
    for (int bucket : kBuckets) {
        // Example: pixels 300 maps to 512, so x-large and xx-large are tried and the smaller
        // folders are skipped.
        if (bucket < bucketFor(pixels)) continue;
        std::string path = thumbnailPath(src, bucket);
        struct stat st {};
        // A missing, non-regular or oversized file moves on to the next bucket rather than ending
        // the lookup.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxThumbnailFileBytes)
            continue;
        QImageReader reader(QString::fromStdString(path), "png");
        QSize size = reader.size();
        // Only the header is read for the size; a PNG larger than its bucket is skipped before any
        // decoding.
        if (!size.isValid() || size.width() > bucket || size.height() > bucket) continue;
        // Keys written before the pixels are known without decoding them.
        QString uri = reader.text("Thumb::URI");
        if (!uri.isEmpty() && !keysMatch(uri, reader.text("Thumb::MTime"), reader.text("Thumb::Size"), src))
            continue;
        QImage image = reader.read();
        if (image.isNull()) continue;
        // With no URI in the header, the keys are taken from the decoded image, whose text also
        // holds chunks stored after the pixels; a PNG with no keys at all fails here, since
        // src.uri is never empty.
        if (uri.isEmpty() &&
            !keysMatch(image.text("Thumb::URI"), image.text("Thumb::MTime"), image.text("Thumb::Size"), src))
            continue;
        return image;
    }
    return {};
}

bool ThumbnailCache::writePng(const std::string& folder, const std::string& target, const QImage& image,
                              std::string* error) const {
    // Encoding into memory first means an encoding failure leaves no file behind, and the disk
    // write is a plain byte copy.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image)) {
            if (error) *error = "cannot encode the thumbnail: " + writer.errorString().toStdString();
            return false;
        }
    }
    // mkstemp makes the file 0600: nobody else may read what the user looked at.
    std::string tmpl = folder + "/.mura-XXXXXX";
    // mkstemp rewrites the X's in tmpl, which is then the name used for rename and unlink; being
    // in the target's folder keeps that rename within one filesystem.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        if (error) *error = folder + ": " + std::strerror(errno);
        return false;
    }
    bool ok = writeAllTo(fd, bytes.constData(), size_t(bytes.size()));
    // Captured straight after the write so close cannot replace the reason for a write failure.
    int e = errno;
    // A thumbnail can always be made again, so it is not synced: after a crash
    // the worst is an unreadable file, which find() passes over and a new one
    // replaces.
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    // rename replaces any existing target in one step, so readers see either the old file or the
    // new one.
    if (ok && ::rename(tmpl.c_str(), target.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok) {
        ::unlink(tmpl.c_str());
        if (error) *error = target + ": " + std::strerror(e);
    }
    return ok;
}

bool ThumbnailCache::store(const SourceInfo& src, int bucket, const QImage& thumb, const std::string& mimeType,
                           std::string* error) const {
    const char* name = folderName(bucket);
    // A null image, an unknown bucket or a side over the bucket is refused before any folder is
    // made.
    if (!name || thumb.isNull() || thumb.width() > bucket || thumb.height() > bucket) {
        if (error) *error = "not a thumbnail of a standard size";
        return false;
    }
    std::string folder = root_ + "/" + name;
    if (!ensureFolder(root_, error) || !ensureFolder(folder, error)) return false;
    // The keys go on a local copy, so the caller's thumb is not changed.
    QImage image = thumb;
    image.setText("Thumb::URI", QString::fromStdString(src.uri));
    image.setText("Thumb::MTime", QString::number(src.mtime));
    image.setText("Thumb::Size", QString::number(src.size));
    if (!mimeType.empty()) image.setText("Thumb::Mimetype", QString::fromStdString(mimeType));
    image.setText("Software", QString::fromLatin1(software()));
    return writePng(folder, thumbnailPath(src, bucket), image, error);
}

bool ThumbnailCache::hasFailure(const SourceInfo& src) const {
    std::string path = failurePath(src);
    struct stat st {};
    // A missing, odd or oversized mark counts as no failure recorded.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxThumbnailFileBytes)
        return false;
    QImageReader reader(QString::fromStdString(path), "png");
    QString uri = reader.text("Thumb::URI");
    if (uri.isEmpty()) {
        QImage image = reader.read();
        // Only URI and MTime are compared, because storeFailure writes no Thumb::Size.
        return keysMatch(image.text("Thumb::URI"), image.text("Thumb::MTime"), QString(), src);
    }
    return keysMatch(uri, reader.text("Thumb::MTime"), QString(), src);
}

bool ThumbnailCache::storeFailure(const SourceInfo& src, std::string* error) const {
    std::string fail = root_ + "/fail";
    std::string folder = fail + "/" + failureFolderName();
    if (!ensureFolder(root_, error) || !ensureFolder(fail, error) || !ensureFolder(folder, error)) return false;
    // The mark is a 1x1 transparent PNG; only its text keys carry meaning.
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    mark.setText("Thumb::URI", QString::fromStdString(src.uri));
    mark.setText("Thumb::MTime", QString::number(src.mtime));
    mark.setText("Software", QString::fromLatin1(software()));
    return writePng(folder, failurePath(src), mark, error);
}

}  // namespace thumbs
