#include "engine/platform/image_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/cmyk_jpeg.h"
#include "engine/platform/color_lut.h"
#include "engine/platform/color_manager.h"
#include "engine/platform/format_decoder.h"
#include "engine/platform/gif_scanner.h"
#include "engine/platform/image.h"
#include "engine/platform/jpeg_decoder.h"
#include "engine/platform/pixel_memory.h"
#include "engine/platform/remote_decoding.h"
#include "engine/platform/webp_scanner.h"

namespace orra {

namespace {

// Opens the file by its path bytes: QString paths cannot name a file whose name is
// not valid UTF-8, so the descriptor comes from open(2) and QFile takes it over.
bool openFile(QFile& file, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// A file's bytes mapped read-only: pages are read when touched, so a decoder
// that reads a header and skips the rest costs no memory for what it skips.
class MappedFile {
public:
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (bytes_) ::munmap(bytes_, size_);
    }
    // Null when the file cannot be opened or mapped (errno tells why), or is empty.
    static std::shared_ptr<MappedFile> open(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st;
        std::shared_ptr<MappedFile> file;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* bytes = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (bytes != MAP_FAILED) file.reset(new MappedFile(bytes, size_t(st.st_size)));
        }
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return file;
    }
    const uchar* bytes() const { return static_cast<const uchar*>(bytes_); }
    size_t size() const { return size_; }

private:
    MappedFile(void* bytes, size_t size) : bytes_(bytes), size_(size) {}
    void* bytes_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

struct ImageSource::Impl {
    // Where the bytes come from: a file path (its bytes as the file system holds them,
    // which need not be UTF-8), or bytes in memory.
    std::string path;
    QByteArray data;
    bool fromMemory = false;
    QImage still;  // a source made from an already decoded image
    bool isStill = false;

    std::unique_ptr<QIODevice> device;
    std::unique_ptr<QImageReader> reader;
    QByteArray format;
    QByteArray hint;  // the decoder the file's extension names, tried first
    std::string error;
    int count = 0;
    int width = 0, height = 0;  // upright
    std::vector<GifScanner::Frame> gifFrames;
    std::vector<double> frameDelays;  // other animated formats, seconds

    int transformation = 0;  // QImageIOHandler::Transformations from the EXIF orientation

    int fitWidth = 0, fitHeight = 0;  // decodeToFit's box; 0 = full size
    std::shared_ptr<const std::atomic<bool>> cancelled;
    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }

    int next = 0;  // the index the reader decodes next
    // Counted by whichever thread decodes; read by tests and benchmarks from any.
    std::atomic<int> decodes{0};
    QImage firstFrame;  // decoded early when the header gave no size

    // The file mapped, for the decoders that read from memory; declared
    // before the decoder that reads from it, so it outlives it.
    std::shared_ptr<MappedFile> mapped;
    // HEIF, AVIF and JPEG XL files are read by a decoder of their own.
    std::unique_ptr<FormatDecoder> formatDecoder;
    ColorInfo color;           // the colour description in the file's header
    bool colorWarned = false;  // an unusable description is reported once
    bool convertWhenDrawn = false;
    bool srgbTarget = false;
    // What the last decode of the first image found.
    bool partial = false;
    bool alpha = false;
    bool decodedAlpha = false;  // of the image the decoder put out last

    // Decoded by a helper process: the file stays open here and is handed to
    // it with every request; the header came from its first answer.
    std::shared_ptr<RemoteDecoder> remote;
    int fd = -1;
    std::string extension;
    std::vector<ImageProperties> remoteFrames;

    bool makeReader() {
        reader.reset();
        device.reset();
        if (fromMemory) {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(data);
            device = std::move(buffer);
        } else {
            auto file = std::make_unique<QFile>();
            if (!openFile(*file, path)) return false;
            device = std::move(file);
        }
        if (!device->isOpen() && !device->open(QIODevice::ReadOnly)) return false;
        reader = std::make_unique<QImageReader>(device.get(), format.isEmpty() ? hint : format);
        reader->setAutoTransform(true);
        next = 0;
        return true;
    }
};

namespace {

std::atomic<long long> gMaxBytes{ImageSource::kDefaultMaxBytes};

// The extension of path in lower case, without the dot; empty when none.
std::string lowerExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

// The lower-case extension of path when Qt has a reader of that name.
QByteArray formatHint(const std::string& path) {
    const QByteArray ext = QByteArray::fromStdString(lowerExtension(path));
    if (ext.isEmpty()) return {};
    // The readers Qt Gui always has. Asking for the list of all loads every
    // image plugin and the libraries behind them, which opening a PNG or a
    // JPEG at start-up does not need.
    static const QByteArray kOwn[] = {"png", "jpg", "jpeg", "gif", "bmp", "ico",
                                      "cur", "pbm", "pgm", "ppm", "xbm", "xpm"};
    for (const QByteArray& own : kOwn)
        if (ext == own) return ext;
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    return formats.contains(ext) ? ext : QByteArray();
}

// A TGA file has no signature, only a header whose fields take few values:
// the kind of image its header describes ("run-length encoded true-colour",
// ...), or empty when the 18 bytes are no TGA header.
std::string tgaKind(const uchar* h, size_t n) {
    if (n < 18) return {};
    const int mapType = h[1], type = h[2], mapEntryBits = h[7], depth = h[16];
    const int width = h[12] | (h[13] << 8), height = h[14] | (h[15] << 8);
    const bool mapped = type == 1 || type == 9;
    if (mapType > 1 || (mapped && mapType != 1) || width == 0 || height == 0 || (h[17] & 0xc0))
        return {};
    if (mapType == 1 && mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 &&
        mapEntryBits != 32)
        return {};
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return {};
    std::string kind;
    switch (type) {
        case 1: kind = "colour-mapped"; break;
        case 2: kind = "true-colour"; break;
        case 3: kind = "greyscale"; break;
        case 9: kind = "run-length encoded colour-mapped"; break;
        case 10: kind = "run-length encoded true-colour"; break;
        case 11: kind = "run-length encoded greyscale"; break;
        default: return {};
    }
    return kind + ", " + std::to_string(depth) + " bits a pixel";
}

std::string sizeText(long long bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

// Qt refuses decodes above its own default allocation limit (128 MB in Qt
// 6.4, less than a 40-megapixel photo); ours is kMaxBytes, checked on open.
void raiseQtAllocationLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        const int mb = int(ImageSource::kMaxBytes >> 20);
        const int current = QImageReader::allocationLimit();
        if (current != 0 && current < mb) QImageReader::setAllocationLimit(mb);
    });
}

}  // namespace

namespace {

// Calls use(bytes, size) with the whole encoded file: the bytes in memory, or
// the file mapped. A file that cannot be mapped is read only when it is small
// (kMaxReadBytes): a header is never found by copying a huge file. Nothing when
// it cannot be read.
constexpr qint64 kMaxReadBytes = 64LL << 20;

template <class Use>
void withBytes(ImageSource::Impl& d, Use use) {
    if (d.fromMemory) {
        use(reinterpret_cast<const uchar*>(d.data.constData()), size_t(d.data.size()));
        return;
    }
    if (!d.mapped) d.mapped = MappedFile::open(d.path);
    if (d.mapped) {
        use(d.mapped->bytes(), d.mapped->size());
        return;
    }
    QFile file;
    if (!openFile(file, d.path) || file.size() > kMaxReadBytes) return;
    const QByteArray all = file.readAll();
    use(reinterpret_cast<const uchar*>(all.constData()), size_t(all.size()));
}

}  // namespace

ImageSource::ImageSource() : d_(std::make_unique<Impl>()) {}
ImageSource::~ImageSource() {
    if (d_->fd >= 0) ::close(d_->fd);
}

long long ImageSource::maxBytes() { return gMaxBytes.load(std::memory_order_relaxed); }

void ImageSource::maxBytes(long long bytes) {
    gMaxBytes.store(std::clamp(bytes, 1LL << 20, kMaxBytes), std::memory_order_relaxed);
}

ImageSource* ImageSource::createWithFile(const char* path, std::string* error) {
    auto fail = [error](std::string reason) -> ImageSource* {
        if (error) *error = std::move(reason);
        return nullptr;
    };
    if (!path || !*path) return fail("no file name");
    // Only regular files: a FIFO would block the decoding thread, a device never ends.
    struct stat st;
    if (::stat(path, &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (::access(path, R_OK) != 0) return fail(std::strerror(errno));
    if (std::shared_ptr<RemoteDecoder> remote = remoteDecoder()) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(std::strerror(errno));
        auto* source = new ImageSource();
        source->d_->remote = std::move(remote);
        source->d_->fd = fd;
        source->d_->extension = formatHint(path).toStdString();
        if (std::string reason = source->openRemote(); !reason.empty()) {
            delete source;
            return fail(std::move(reason));
        }
        return source;
    }
    auto* source = new ImageSource();
    source->d_->path = path;
    source->d_->hint = formatHint(source->d_->path);
    if (std::string reason = source->open(); !reason.empty()) {
        delete source;
        return fail(std::move(reason));
    }
    return source;
}

ImageSource* ImageSource::createWithDescriptor(int fd, const char* extension,
                                              std::string* error) {
    // The descriptor's own entry in /proc opens the same file afresh, with an
    // offset of its own, for the readers that want to open it more than once.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (error) *error = std::strerror(fd < 0 ? EBADF : errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = "not a regular file";
        return nullptr;
    }
    auto* source = new ImageSource();
    source->d_->path = path;
    const QByteArray ext = QByteArray(extension ? extension : "").toLower();
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    source->d_->hint = formats.contains(ext) ? ext : QByteArray();
    if (std::string reason = source->open(); !reason.empty()) {
        delete source;
        if (error) *error = std::move(reason);
        return nullptr;
    }
    return source;
}

namespace {
RemoteRequest remoteRequest(const ImageSource::Impl& d, int index) {
    RemoteRequest request;
    request.fd = d.fd;
    request.extension = d.extension;
    request.index = index;
    request.fitWidth = d.fitWidth;
    request.fitHeight = d.fitHeight;
    request.convertWhenDrawn = d.convertWhenDrawn;
    request.srgbTarget = d.srgbTarget;
    request.maxBytes = ImageSource::maxBytes();
    request.cancelled = d.cancelled.get();
    return request;
}
}  // namespace

std::string ImageSource::openRemote() {
    Impl& d = *d_;
    RemoteResult result = d.remote->decode(remoteRequest(d, -1));
    if (!result.ok) return result.error.empty() ? std::string("damaged file") : result.error;
    d.format = QByteArray::fromStdString(result.format);
    d.count = result.count;
    d.width = result.width;
    d.height = result.height;
    d.remoteFrames = std::move(result.frames);
    return {};
}

Image* ImageSource::remoteImageAtIndex(int index) {
    Impl& d = *d_;
    RemoteResult result = d.remote->decode(remoteRequest(d, index));
    if (!result.ok || !result.image) {
        if (!result.cancelled) d.error = result.error.empty() ? "damaged image data" : result.error;
        return nullptr;
    }
    ++d.decodes;
    if (index == 0) d.partial = result.partial;
    d.decodedAlpha = result.alpha;
    return result.image.release();
}

ImageSource* ImageSource::createWithData(const void* bytes, size_t size) {
    if (!bytes || size == 0 || size > size_t(INT_MAX)) return nullptr;
    auto* source = new ImageSource();
    source->d_->fromMemory = true;
    source->d_->data = QByteArray(static_cast<const char*>(bytes), qsizetype(size));
    if (!source->open().empty()) {
        delete source;
        return nullptr;
    }
    return source;
}

ImageSource* ImageSource::createWithImage(const Image* image) {
    if (!image) return nullptr;
    auto* source = new ImageSource();
    Impl& d = *source->d_;
    d.isStill = true;
    d.still = image->qimage();
    d.count = 1;
    d.width = d.still.width();
    d.height = d.still.height();
    d.format = "image";
    return source;
}

std::string ImageSource::open() {
    raiseQtAllocationLimit();
    Impl& d = *d_;
    std::string formatError;
    if (const int opened = openFormatDecoder(&formatError); opened >= 0)
        return opened > 0            ? std::string()
               : formatError.empty() ? std::string("damaged file")
                                     : formatError;
    if (!d.makeReader()) return std::strerror(errno ? errno : EIO);
    std::string tga;  // a TGA file Qt's reader refuses: what kind it is
    if (!d.reader->canRead() && !d.hint.isEmpty()) {
        if (d.hint == "tga")
            withBytes(d, [&](const uchar* bytes, size_t size) { tga = tgaKind(bytes, size); });
        // Misnamed: the decoder the extension names does not take the file;
        // the contents decide.
        d.hint.clear();
        if (!d.makeReader()) return std::strerror(errno ? errno : EIO);
    }
    // A TGA header is also a plausible icon header: a legal TGA image that
    // Qt's reader does not take is unsupported, not a damaged icon.
    const bool weakSignature = d.reader->format() == "ico" || d.reader->format() == "cur";
    if (!tga.empty() && (!d.reader->canRead() || weakSignature))
        return "unsupported TGA image (" + tga +
               "): Mura reads uncompressed true-colour TGA 2.0 images only";
    if (!d.reader->canRead()) return "not an image file, or a format Mura cannot read";
    d.format = d.reader->format().toLower();
    // A reader chosen by a ".jpg" name reports "jpg": one name for the format.
    if (d.format == "jpg") d.format = "jpeg";
    // Vector images have their own rasterizer; this source reads pixels only.
    if (d.format == "svg" || d.format == "svgz") return "not a raster image";

    QSize size = d.reader->size();
    d.transformation = int(d.reader->transformation());
    if (size.isValid() && (d.transformation & QImageIOHandler::TransformationRotate90))
        size.transpose();

    if (d.format == "gif") {
        GifScanner scanner;
        withBytes(d, [&](const uchar* bytes, size_t size) { scanner.scan(bytes, size); });
        d.gifFrames = scanner.frames();
        d.count = int(d.gifFrames.size());
        if (!size.isValid()) size = QSize(scanner.screenWidth(), scanner.screenHeight());
    } else {
        const int n = d.reader->imageCount();
        d.count = n > 0 ? n : 1;
        if (d.count > 1 && d.format == "webp") {
            // Frame delays come from the container's frame headers.
            WebpScanner scanner;
            withBytes(d, [&](const uchar* bytes, size_t size) { scanner.scan(bytes, size); });
            d.frameDelays.assign(size_t(d.count), 0.0);
            const std::vector<int>& ms = scanner.durations();
            for (size_t i = 0; i < ms.size() && i < d.frameDelays.size(); ++i)
                d.frameDelays[i] = ms[i] / 1000.0;
        }
    }
    if (d.count == 0) return {};  // a valid file that holds no image
    if (d.format == "jpeg" || d.format == "png" || d.format == "webp")
        withBytes(d, [&](const uchar* bytes, size_t size) {
            d.color = ColorManager::embeddedColor(bytes, size);
        });

    if (!size.isValid() || size.isEmpty()) {
        // The header did not say; decode the first image now and keep it.
        if (!d.reader->read(&d.firstFrame))
            return "damaged image data (" + d.reader->errorString().toStdString() + ")";
        ++d.decodes;
        d.next = 1;
        size = d.firstFrame.size();
    }
    d.width = size.width();
    d.height = size.height();
    const std::string dimensions = std::to_string(d.width) + "x" + std::to_string(d.height);
    if (d.width <= 0 || d.height <= 0) return "the image has no pixels (" + dimensions + ")";
    if (d.width > kMaxSide || d.height > kMaxSide)
        return "image too large (" + dimensions + ", at most " + std::to_string(kMaxSide) +
               " pixels a side)";
    const long long bytes = static_cast<long long>(d.width) * d.height * 4;
    if (bytes > maxBytes())
        return "image too large (" + dimensions + " needs " + sizeText(bytes) + ", the limit is " +
               sizeText(maxBytes()) + ")";
    return {};
}

int ImageSource::count() const { return d_->count; }

void ImageSource::decodeToFit(int width, int height) {
    d_->fitWidth = std::max(width, 0);
    d_->fitHeight = std::max(height, 0);
    if (d_->formatDecoder) d_->formatDecoder->fitWithin(d_->fitWidth, d_->fitHeight);
}

void ImageSource::convertWhenDrawn(bool on) { d_->convertWhenDrawn = on; }
void ImageSource::srgbTarget(bool on) { d_->srgbTarget = on; }

void ImageSource::cancelFlag(std::shared_ptr<const std::atomic<bool>> flag) {
    d_->cancelled = std::move(flag);
    if (d_->formatDecoder) d_->formatDecoder->cancelFlag(d_->cancelled.get());
}
bool ImageSource::cancelled() const { return d_->isCancelled(); }
const char* ImageSource::format() const { return d_->format.constData(); }
bool ImageSource::partial() const { return d_->partial; }
bool ImageSource::hasAlpha() const { return d_->alpha; }
const std::string& ImageSource::error() const { return d_->error; }
int ImageSource::decodeCount() const { return d_->decodes; }

bool ImageSource::propertiesAtIndex(int index, ImageProperties* out) const {
    const Impl& d = *d_;
    if (index < 0 || index >= d.count || !out) return false;
    if (d.remote) {
        *out = size_t(index) < d.remoteFrames.size() ? d.remoteFrames[size_t(index)]
                                                     : ImageProperties();
        out->pixelWidth = d.width;
        out->pixelHeight = d.height;
        return true;
    }
    *out = ImageProperties();
    out->pixelWidth = d.width;
    out->pixelHeight = d.height;
    if (size_t(index) < d.gifFrames.size() && d.gifFrames[size_t(index)].hasControl) {
        const GifScanner::Frame& f = d.gifFrames[size_t(index)];
        out->hasGIFDictionary = true;
        out->hasGIFUnclampedDelayTime = true;
        out->gifUnclampedDelayTime = GifScanner::unclampedDelay(f);
        out->hasGIFDelayTime = true;
        out->gifDelayTime = GifScanner::clampedDelay(f);
    }
    if (size_t(index) < d.frameDelays.size()) {
        out->hasFrameDelay = true;
        out->frameDelay = d.frameDelays[size_t(index)];
    }
    return true;
}

namespace {

// Turns an image as stored into the upright image its EXIF orientation
// describes: the mirroring first, then a quarter turn clockwise.
QImage upright(QImage img, int transformation) {
    const bool h = transformation & QImageIOHandler::TransformationMirror;
    const bool v = transformation & QImageIOHandler::TransformationFlip;
    if (h || v) img = img.mirrored(h, v);
    if (transformation & QImageIOHandler::TransformationRotate90)
        img = img.transformed(QTransform().rotate(90));
    return img;
}

// An image in pixel memory of our own for the reader to decode into: readers
// that find an image of the right size and format fill it instead of
// allocating their own. Null when the header does not tell.
QImage preallocated(QImageReader& reader) {
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    if (!size.isValid() || size.isEmpty() ||
        (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied))
        return QImage();
    const long long bytes = static_cast<long long>(size.width()) * size.height() * 4;
    if (bytes > ImageSource::maxBytes()) return QImage();
    auto* bits = static_cast<uchar*>(allocatePixels(size_t(bytes)));
    if (!bits) return QImage();
    QImage img(bits, size.width(), size.height(), qsizetype(size.width()) * 4, format, std::free,
               bits);
    if (img.isNull()) std::free(bits);
    return img;
}

// A still image scaled down to cover decodeToFit's box, when that saves most
// of the memory: the smoothing pass costs time the full image would not.
QImage fitted(QImage img, const ImageSource::Impl& d) {
    if (d.count != 1 || d.fitWidth <= 0 || d.fitHeight <= 0 || img.isNull()) return img;
    const double fit =
        std::min({double(d.fitWidth) / img.width(), double(d.fitHeight) / img.height(), 1.0});
    if (fit > 0.5) return img;
    const QSize to(std::max(1, int(std::ceil(img.width() * fit))),
                   std::max(1, int(std::ceil(img.height() * fit))));
    return img.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// The JPEG fast path: libjpeg straight into BGRA rows. Sets *img and returns
// true when it decided the outcome (decoded or failed); false leaves the
// image to the generic reader.
bool ImageSource::decodeJpeg(QImage* img) {
    Impl& d = *d_;
    JpegDecoder::Result result = JpegDecoder::Result::Unsupported;
    JpegDecoder::Options options;
    options.cancelled = d.cancelled.get();
    bool endedEarly = false;
    options.endedEarly = &endedEarly;
    if (d.count == 1 && d.fitWidth > 0 && d.fitHeight > 0) {
        // The box in the orientation the pixels are stored in.
        const bool turned = d.transformation & QImageIOHandler::TransformationRotate90;
        options.minWidth = turned ? d.fitHeight : d.fitWidth;
        options.minHeight = turned ? d.fitWidth : d.fitHeight;
    }
    withBytes(d, [&](const uchar* bytes, size_t size) {
        result = JpegDecoder::decode(bytes, size, maxBytes(), img, options);
    });
    if (result == JpegDecoder::Result::Unsupported) return false;
    if (result == JpegDecoder::Result::Decoded) {
        ++d.decodes;
        d.partial = endedEarly;
        if (d.transformation) *img = upright(std::move(*img), d.transformation);
    } else {
        d.error = "damaged JPEG data";
    }
    return true;
}

// Opens HEIF, AVIF and JPEG XL files with their own decoder: 1 when it did,
// 0 when the file is one of them but unusable (the reason in *error), -1 when
// it is none of them.
int ImageSource::openFormatDecoder(std::string* error) {
    Impl& d = *d_;
    // The decoders read from memory without copying it: the bytes held, or
    // the file mapped, of which they touch the header and the image's data only.
    QByteArray bytes;
    if (d.fromMemory) {
        bytes = d.data;
    } else {
        if (!d.mapped) d.mapped = MappedFile::open(d.path);
        if (d.mapped) {
            bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(d.mapped->bytes()),
                                            qsizetype(d.mapped->size()));
        } else {
            // A file system that cannot map files: small files are read whole.
            QFile file;
            if (openFile(file, d.path) && file.size() <= kMaxReadBytes) bytes = file.readAll();
        }
    }
    const std::string extension = lowerExtension(d.path);
    if (!FormatDecoder::recognises(reinterpret_cast<const uchar*>(bytes.constData()),
                                   size_t(bytes.size()), extension))
        return -1;
    d.formatDecoder =
        FormatDecoder::create(std::move(bytes), kMaxSide, maxBytes(), error, extension);
    if (!d.formatDecoder) return 0;
    d.formatDecoder->fitWithin(d.fitWidth, d.fitHeight);
    d.format = d.formatDecoder->format();
    d.count = d.formatDecoder->count();
    d.width = d.formatDecoder->width();
    d.height = d.formatDecoder->height();
    if (d.count > 1) {
        d.frameDelays.resize(size_t(d.count));
        for (int i = 0; i < d.count; ++i) d.frameDelays[size_t(i)] = d.formatDecoder->frameDelay(i);
    }
    return 1;
}

Image* ImageSource::createImageAtIndex(int index) {
    if (index == 0) d_->partial = false;
    Image* image = convertedImageAtIndex(index);
    if (image && index == 0) d_->alpha = d_->decodedAlpha;
    return image;
}

// Every image leaves converted to the display's colour space.
Image* ImageSource::convertedImageAtIndex(int index) {
    Impl& d = *d_;
    if (index < 0 || index >= d.count || d.isCancelled()) return nullptr;
    if (d.remote) return remoteImageAtIndex(index);
    QImage img;
    if (d.formatDecoder) {
        std::string error;
        if (!d.formatDecoder->decode(index, &img, &d.color, &error)) {
            d.error = error;
            return nullptr;
        }
        ++d.decodes;
        d.decodedAlpha = img.hasAlphaChannel();
        if (d.isCancelled()) return nullptr;
        // Scaled to fit before the colour conversion, which then converts
        // only the pixels kept.
        img = fitted(std::move(img), d);
    } else if (d.format == "jpeg" && CmykJpeg::hasCmykProfile(d.color)) {
        // Ink values need their profile to become colours.
        bool decoded = false;
        withBytes(d, [&](const uchar* bytes, size_t size) {
            decoded = CmykJpeg::decode(bytes, size, kMaxBytes, d.color, &img, d.srgbTarget);
        });
        if (!decoded) return decodeAtIndex(index);
        ++d.decodes;
        d.decodedAlpha = false;
        if (d.transformation) img = upright(std::move(img), d.transformation);
        return Image::createWithQImage(img);
    } else {
        Image* image = decodeAtIndex(index);
        if (!image || ColorManager::isDisplaySpace(d.color, d.srgbTarget)) return image;
        if (d.convertWhenDrawn && image->qimage().depth() == 32) {
            if (std::shared_ptr<const ColorLut> lut =
                    ColorManager::displayLut(d.color, d.srgbTarget)) {
                image->colorLut(std::move(lut));
                return image;
            }
        }
        img = image->qimage();
        delete image;  // img is now the only reference: converted without a copy
    }
    if (d.convertWhenDrawn && img.depth() == 32 &&
        !ColorManager::isDisplaySpace(d.color, d.srgbTarget)) {
        if (std::shared_ptr<const ColorLut> lut = ColorManager::displayLut(d.color, d.srgbTarget)) {
            Image* image = Image::createWithQImage(img);
            if (image) image->colorLut(std::move(lut));
            return image;
        }
    }
    img = ColorManager::toDisplay(std::move(img), d.color, &d.colorWarned, d.srgbTarget);
    if (img.depth() == 64) img = img.convertToFormat(QImage::Format_ARGB32);
    return Image::createWithQImage(img);
}

Image* ImageSource::decodeAtIndex(int index) {
    Impl& d = *d_;
    if (d.isCancelled()) return nullptr;
    if (d.isStill) {
        d.decodedAlpha = d.still.hasAlphaChannel();
        return Image::createWithQImage(d.still);
    }
    if (index == 0 && !d.firstFrame.isNull()) {
        QImage first = std::move(d.firstFrame);
        d.firstFrame = QImage();
        d.decodedAlpha = first.hasAlphaChannel();
        return Image::createWithQImage(first);
    }
    if (d.format == "jpeg" && index == 0) {
        QImage img;
        d.decodedAlpha = false;
        if (decodeJpeg(&img)) return Image::createWithQImage(img);
    }
    // Going back means starting over: animation frames build on each other.
    if (index < d.next && !d.makeReader()) {
        d.error = "the file can no longer be read";
        return nullptr;
    }
    if (index > d.next && d.format != "gif" && d.reader->jumpToImage(index)) d.next = index;
    QImage img;
    while (d.next <= index) {
        // Animated formats keep their own canvas and hand out copies of it.
        if (d.next == index && d.count == 1) img = preallocated(*d.reader);
        if (!d.reader->read(&img)) {
            d.next = INT_MAX;  // the decoder's position is unknown now: restart next time
            d.error = "damaged image data (" + d.reader->errorString().toStdString() + ")";
            return nullptr;
        }
        ++d.decodes;
        ++d.next;
    }
    if (d.isCancelled()) return nullptr;
    d.decodedAlpha = img.hasAlphaChannel();
    return Image::createWithQImage(fitted(std::move(img), d));
}

}  // namespace orra
