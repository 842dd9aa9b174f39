#pragma once

#include <QImage>
#include <optional>
#include <string>

namespace thumbs {

// What the cache knows a source file by: its path, its URI and the
// modification time and size that a thumbnail must match to be trusted.
struct SourceInfo {
    std::string path;
    std::string uri;
    long long mtime = 0;  // whole seconds, as Thumb::MTime stores it
    long long size = 0;   // bytes, as Thumb::Size stores it
};

// Reads the file's stamp; none when it is not a regular file or not absolute.
std::optional<SourceInfo> sourceInfo(const std::string& path);

// The freedesktop.org thumbnail cache shared with the file managers:
// <root>/{normal,large,x-large,xx-large}/<md5 of the URI>.png for thumbnails of
// at most 128, 256, 512 and 1024 pixels a side, and <root>/fail/mura-<version>/
// for files this program could not thumbnail. A thumbnail is trusted only when
// its Thumb::URI and Thumb::MTime match the file (and Thumb::Size, when
// present); whoever wrote it. Stateless apart from the root: any thread.
class ThumbnailCache {
public:
    // The largest side the standard stores.
    static constexpr int kLargestSize = 1024;

    // root is the "thumbnails" folder itself.
    explicit ThumbnailCache(std::string root);
    // $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails when that is unset
    // or not absolute.
    static std::string defaultRoot();
    const std::string& root() const { return root_; }

    // The standard size that holds a thumbnail of pixels a side: the smallest
    // of 128, 256, 512, 1024 at least that large (1024 for anything larger).
    static int bucketFor(int pixels);
    // "normal", "large", "x-large" or "xx-large" for a bucket; null otherwise.
    static const char* folderName(int bucket);

    std::string thumbnailPath(const SourceInfo& src, int bucket) const;
    std::string failurePath(const SourceInfo& src) const;

    // Whether path lies inside the cache: such files are never thumbnailed
    // (a thumbnail of a thumbnail would feed the cache from itself).
    bool contains(const std::string& path) const;

    // A trusted thumbnail of at least the bucket's size class for pixels
    // (that bucket first, then the larger ones); null when there is none, or
    // when what is there is stale, broken or larger than its bucket allows.
    QImage find(const SourceInfo& src, int pixels) const;

    // Writes thumb (at most bucket pixels a side) as the bucket's PNG for src,
    // with its keys, mode 0600 and its folders made 0700: encoded in memory,
    // written to a temporary file beside the target and renamed over it, so a
    // reader never sees half a file and a failure leaves what was there. False
    // with the reason in *error when it cannot be written.
    bool store(const SourceInfo& src, int bucket, const QImage& thumb, const std::string& mimeType,
               std::string* error = nullptr) const;

    // Whether a failure for this very version of the file was recorded.
    bool hasFailure(const SourceInfo& src) const;
    // Records that this version of the file could not be thumbnailed, so
    // nobody tries again until it changes. False with the reason when it
    // cannot be written.
    bool storeFailure(const SourceInfo& src, std::string* error = nullptr) const;

private:
    bool writePng(const std::string& folder, const std::string& target, const QImage& image,
                  std::string* error) const;
    std::string root_;
};

}  // namespace thumbs
