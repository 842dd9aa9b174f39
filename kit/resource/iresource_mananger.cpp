/*
 * Loads images and stylesheets for the kit from HTTP URLs, data URIs and files, and keeps a cache
 * of values with an expiry. mayRead gates every source: HTTP only while network loading is on, and
 * file paths never with a ".." segment. Network images arrive later through a queued callback.
 * Network stylesheets are fetched synchronously by spinning a local event loop. Cached values live
 * in cache_ in memory, and images are also written as PNG plus a text meta file under the user's
 * cache directory, so cache_get can restore them in a later run.
 */
#include "kit/resource/iresource_mananger.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include "engine/util/display_text.h"
#include "kit/base/iplex_util.h"

namespace {

// Meta files store times in this format and cache_get parses them back, so precision is whole
// seconds.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The shared manager is deliberately never destroyed at exit: it owns a
// network manager that must not outlive the application object.
IResourceMananger*& sharedSlot() {
    static IResourceMananger* shared = nullptr;
    return shared;
}

QNetworkRequest makeRequest(const QString& url, int timeoutMs) {
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(timeoutMs);
    return request;
}

// Aborts replies whose body grows past the kit's limit.
void limitSize(QNetworkReply* reply) {
    // Both the running count and the announced total are checked, so a reply whose declared size
    // exceeds the limit stops at its first progress signal; total is -1 when unknown.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply](qint64 received, qint64 total) {
                         if (received > IResourceMananger::kMaxDownloadBytes ||
                             total > IResourceMananger::kMaxDownloadBytes)
                             reply->abort();
                     });
}

QImage readImageFile(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);  // photos upright, as their EXIF says
    return reader.read();
}

// Strict UTF-8 decoding: null when the bytes are not valid UTF-8.
QString decodeUtf8(const QByteArray& bytes) {
    // Invalid sequences set hasError. Empty input still yields a non-null string, because callers
    // treat null as failure.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) return {};
    if (text.isNull()) text = QStringLiteral("");
    return text;
}

}  // namespace

IResourceMananger::IResourceMananger() = default;
IResourceMananger::~IResourceMananger() = default;

IResourceMananger* IResourceMananger::sharedMananger() {
    IResourceMananger*& shared = sharedSlot();
    if (!shared) shared = new IResourceMananger;
    return shared;
}

void IResourceMananger::setSharedManager(std::unique_ptr<IResourceMananger> manager) {
    IResourceMananger*& shared = sharedSlot();
    // The previous manager is deleted, so pointers obtained earlier from sharedMananger must not
    // be used afterwards.
    delete shared;
    shared = manager.release();
}

// The hex digest names the cache files, so any key maps to a fixed-length file name.
QString IResourceMananger::md5(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString IResourceMananger::cacheFilePrefix() {
    if (cacheFilePrefix_.isNull()) {
        // $XDG_CACHE_HOME, else ~/.cache
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        // Cache files are named by appending to this prefix, as prefix + md5(key) + ".meta".
        cacheFilePrefix_ = QDir(dir).filePath(QStringLiteral("veldt."));
    }
    return cacheFilePrefix_;
}

QNetworkAccessManager* IResourceMananger::network() {
    if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
    return network_.get();
}

bool IResourceMananger::mayRead(const QString& src) const {
    const char* why = nullptr;
    if (IPlexUtil::isHttpUrl(src)) {
        // Data URIs are always allowed. Local paths are split on '/' and refused when any segment
        // is exactly "..": "a/../b" fails while "a..b" passes.
        if (!networkEnabled_) why = "network loading is off";
    } else if (!IPlexUtil::isDataURI(src)) {
        const QStringList parts = src.split(u'/');
        if (parts.contains(QStringLiteral(".."))) why = "a path may not climb out of its folder";
    }
    if (!why) return true;
    qWarning("veldt: refused \"%s\": %s", orra::displayText(src.toStdString()).c_str(), why);
    return false;
}

QImage IResourceMananger::loadImageSrc(const QString& src, const ImageCallback& callback) {
    if (!mayRead(src)) return {};
    if (IPlexUtil::isHttpUrl(src)) {
        QNetworkReply* reply = network()->get(makeRequest(src, transferTimeoutMs_));
        limitSize(reply);
        // A failed reply, no callback or undecodable bytes drop the result silently; success is
        // delivered by a further queued call on the application object.
        QObject::connect(reply, &QNetworkReply::finished, network(), [reply, callback] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError || !callback) return;
            const QImage image = QImage::fromData(reply->readAll());
            if (image.isNull()) return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [callback, image] { callback(image); },
                Qt::QueuedConnection);
        });
        // Network images return null at once and arrive only through the callback.
        return {};
    }
    if (IPlexUtil::isDataURI(src)) {
        const QImage image = IPlexUtil::loadImageFromDataURI(src);
        // A data URI calls the callback synchronously, even with a null image, and returns the
        // same image.
        if (callback) callback(image);
        return image;
    }
    if (src.isEmpty()) return {};
    // Absolute paths are used as they are; others resolve against the application's resource
    // directory.
    const QString path =
        src.startsWith(u'/') ? src : IPlexUtil::buildPath(IPlexUtil::resourcePath(), src);
    if (path.isEmpty() || path.contains(QChar(0)))
        return {};  // refused, or no file has such a name
    const QImage image = readImageFile(path);
    // The callback runs only for a decoded file image; a failed read returns a null image and
    // makes no call.
    if (!image.isNull() && callback) callback(image);
    return image;
}

std::shared_ptr<IStyleSheet> IResourceMananger::loadCss(const QString& path) {
    if (path.isEmpty() || !mayRead(path)) return nullptr;
    const QString base = IPlexUtil::getBasePath(path);
    if (enableCssCache_) {
        // Sheets and plain values share cache_, so only an entry that holds a sheet counts as a
        // hit here.
        if (IResourceCacheEntry* entry = cache_.object(path); entry && entry->sheet)
            return entry->sheet;
    }

    QString text;
    if (IPlexUtil::isHttpUrl(path)) {
        QNetworkReply* reply = network()->get(makeRequest(path, transferTimeoutMs_));
        limitSize(reply);
        // The reply may already be finished, in which case no loop runs.
        if (!reply->isFinished()) {
            // Wait here. The transfer timeout ends a silent server; the overall
            // deadline ends one that trickles bytes forever.
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
            // With a 10000 ms transfer timeout the deadline aborts at 40000 ms; abort emits
            // finished, which quits the loop.
            deadline.start(4 * transferTimeoutMs_);
            // User input is held back while waiting, but timers, network and queued events still
            // run inside this call.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (reply->error() == QNetworkReply::NoError) text = decodeUtf8(reply->readAll());
        reply->deleteLater();
    } else {
        if (path.contains(QChar(0))) return nullptr;  // no file has such a name
        QFile file(path);
        // Files over the limit are refused whole rather than truncated; the read is still capped
        // in case the file grows after the size check.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDownloadBytes) return nullptr;
        const QByteArray bytes = file.read(kMaxDownloadBytes);
        if (file.error() != QFileDevice::NoError) return nullptr;
        text = decodeUtf8(bytes);
    }
    // Null text marks a failure (network error or invalid UTF-8) and is not cached; an empty file
    // still parses into an empty sheet.
    if (text.isNull()) return nullptr;

    auto sheet = std::make_shared<IStyleSheet>();
    sheet->parseCss(text, base);
    if (enableCssCache_) {
        auto* entry = new IResourceCacheEntry;
        entry->sheet = sheet;
        // QCache takes ownership of the entry.
        cache_.insert(path, entry);
    }
    return sheet;
}

QVariant IResourceMananger::cache_get(const QString& key) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Memory entries holding a value are checked first; an expired one is evicted and the disk is
    // not consulted.
    if (IResourceCacheEntry* entry = cache_.object(key); entry && !entry->sheet) {
        if (now > entry->expiry.toSecsSinceEpoch()) {
            cache_.remove(key);
            return {};
        }
        return entry->value;
    }

    const QString file = cacheFilePrefix() + md5(key);
    QFile metaFile(file + QStringLiteral(".meta"));
    if (!metaFile.open(QIODevice::ReadOnly)) return {};
    // The meta lines are type, time written and expiry; at most 4096 bytes are read.
    const QStringList meta = QString::fromUtf8(metaFile.read(4096)).split(u'\n');
    if (meta.size() < 3) return {};
    const QDateTime expiry = QDateTime::fromString(meta[2], kTimeFormat);
    if (!expiry.isValid() || now > expiry.toSecsSinceEpoch()) return {};

    QFile dataFile(file + QStringLiteral(".data"));
    if (!dataFile.open(QIODevice::ReadOnly) || dataFile.size() > kMaxDownloadBytes) return {};
    const QByteArray data = dataFile.readAll();
    // Only image entries are restored from disk; other value types live only in memory.
    if (data.isEmpty() || meta[0] != u"image") return {};
    const QImage image = QImage::fromData(data);
    if (image.isNull()) return {};
    auto* entry = new IResourceCacheEntry;
    entry->expiry = expiry;
    entry->value = image;
    // A restored image goes back into memory with its stored expiry, so later lookups skip the
    // disk.
    cache_.insert(key, entry);
    return image;
}

void IResourceMananger::cache_set(const QString& key, const QVariant& val) {
    const QDateTime now = QDateTime::currentDateTime();
    // Whole seconds: the meta file cannot hold more, and memory and disk agree.
    const QDateTime expiry =
        QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() + qint64(cacheTime_));
    auto* entry = new IResourceCacheEntry;
    entry->expiry = expiry;
    entry->value = val;
    cache_.insert(key, entry);

    // Values other than images stay in memory only.
    if (val.typeId() != QMetaType::QImage) return;
    const QImage image = val.value<QImage>().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) return;
    }
    const QString file = cacheFilePrefix() + md5(key);
    // Creates the cache directory on first write.
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QString meta = QStringLiteral("image\n%1\n%2\n")
                             .arg(now.toString(kTimeFormat), expiry.toString(kTimeFormat));
    // Write failures are ignored: the entry still lives in memory.
    QSaveFile metaFile(file + QStringLiteral(".meta"));
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
    // half-written meta or data file.
    if (metaFile.open(QIODevice::WriteOnly)) {
        metaFile.write(meta.toUtf8());
        metaFile.commit();
    }
    QSaveFile dataFile(file + QStringLiteral(".data"));
    if (dataFile.open(QIODevice::WriteOnly)) {
        dataFile.write(png);
        dataFile.commit();
    }
}
