#pragma once

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "kit/css/istyle_sheet.h"

class QNetworkAccessManager;

// One entry of the manager's memory cache: a parsed stylesheet (stored by
// loadCss) or an (expiry, value) pair (stored by cache_set).
struct IResourceCacheEntry {
    std::shared_ptr<IStyleSheet> sheet;
    QDateTime expiry;
    QVariant value;
};

// The kit's shared loader of images and stylesheets, with a two-level
// key/value cache (memory, plus files "veldt.<md5>.data" / ".meta" in
// $XDG_CACHE_HOME, default ~/.cache).
//
// Main thread only. Nothing is reported to callers beyond a null result or an
// uncalled callback: failed downloads, unreadable files and undecodable images
// degrade silently.
class IResourceMananger {
public:
    using ImageCallback = std::function<void(const QImage&)>;

    IResourceMananger();
    ~IResourceMananger();
    IResourceMananger(const IResourceMananger&) = delete;
    IResourceMananger& operator=(const IResourceMananger&) = delete;

    // The process-wide manager, created on first use.
    static IResourceMananger* sharedMananger();
    // Replaces the shared manager (taking ownership); null restores the lazy default.
    static void setSharedManager(std::unique_ptr<IResourceMananger> manager);

    // 32 lower-case hex digits of the MD5 of the text's UTF-8 bytes.
    static QString md5(const QString& text);
    // "$XDG_CACHE_HOME/veldt." (computed once per manager).
    QString cacheFilePrefix();

    // Loads an image from a data URI, an http(s) URL, an absolute path or a
    // path relative to the application resources. A relative path never
    // leaves the resources, and a local path holding ".." components is
    // refused (one warning): view files' references are resolved inside their
    // own folder before they get here (IPlexUtil::buildPath).
    // - data URI: decoded at once; the callback runs at once, with a null image
    //   when decoding failed; returns the image.
    // - http(s): fetched asynchronously; the callback runs later on the main
    //   thread only when the body decodes; returns a null image.
    // - file: read at once; the callback runs at once only on success; returns
    //   the image.
    // - empty source: nothing happens.
    // The callback may outlive its requester: guard captured objects (QPointer).
    QImage loadImageSrc(const QString& src, const ImageCallback& callback);

    // The stylesheet at a path or http(s) URL, or null. Local paths with ".."
    // components are refused, as for images. Remote sheets are
    // fetched synchronously (the calling thread waits, with a time limit).
    // While enableCssCache() is true the same sheet object is returned for the
    // same path until the memory cache evicts it.
    std::shared_ptr<IStyleSheet> loadCss(const QString& path);

    // Two-level cache. cache_get returns an invalid QVariant when the key is
    // missing or expired (an entry is valid up to and including its expiry
    // second). cache_set keeps any value in memory for cacheTime() seconds;
    // QImage values are also written to disk as PNG plus a meta file.
    QVariant cache_get(const QString& key);
    void cache_set(const QString& key, const QVariant& val);

    bool enableCssCache() const { return enableCssCache_; }
    void enableCssCache(bool on) { enableCssCache_ = on; }
    bool enableImageCache() const { return enableImageCache_; }
    void enableImageCache(bool on) { enableImageCache_ = on; }
    QCache<QString, IResourceCacheEntry>& cache() { return cache_; }
    double cacheTime() const { return cacheTime_; }
    void cacheTime(double seconds) { cacheTime_ = seconds; }

    // Whether http(s) sources are fetched (the default). With it off every
    // http(s) source is refused with one warning and no connection is made:
    // an application that only shows its own view files turns it off.
    bool networkEnabled() const { return networkEnabled_; }
    void networkEnabled(bool on) { networkEnabled_ = on; }

    // A request that transfers nothing for this long is aborted (default 15 s),
    // so a stalled server cannot hang loadCss().
    int transferTimeoutMs() const { return transferTimeoutMs_; }
    void transferTimeoutMs(int ms) { transferTimeoutMs_ = ms; }
    // Larger downloads and files are refused.
    static constexpr qint64 kMaxDownloadBytes = 32 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 15000;

    // The network access every HTTP load goes through, created on first use.
    // Its finished() signal tells when a reply (and the manager's own handling
    // of it) is done.
    QNetworkAccessManager* network();

private:
    // False (with one warning) for a source this manager must not read.
    bool mayRead(const QString& src) const;

    bool networkEnabled_ = true;
    bool enableCssCache_ = true;
    bool enableImageCache_ = true;
    QCache<QString, IResourceCacheEntry> cache_;
    double cacheTime_ = 2592000;
    int transferTimeoutMs_ = kTransferTimeoutMs;
    QString cacheFilePrefix_;
    std::unique_ptr<QNetworkAccessManager> network_;
};
