/*
 * Runs inside the helper process. loadDecoders pulls in the libraries, image plugins and colour
 * setup ahead of time. serve then loops over requests, each carrying exactly one file descriptor:
 * it checks the header, turns away files a light helper cannot read, and hands the rest to answer.
 * answer keeps the last file open in a Current, so repeated requests on one file reuse one
 * ImageSource. It writes pixels, colour table and per-frame timing into a sealed memory file sent
 * with the reply; a malformed request ends the process with kExitProtocol.
 */
#include "decoder/helper_serve.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoder/image_formats.h"
#include "decoder/protocol.h"
#include "decoder/restrictions.h"
#include "engine/platform/color_lut.h"
#include "engine/platform/color_manager.h"
#include "engine/platform/format_decoder.h"
#include "engine/platform/format_libraries.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"

#if defined(MURA_DECODER_FAULTS)
#include <fcntl.h>

#include <cstdlib>
#endif

namespace mura::decoder {

void loadDecoders(bool formatLibraries) {
    if (formatLibraries) {
        // The library getters are called only to load the libraries; their error text is
        // discarded.
        std::string ignored;
        orra::heifLibrary(&ignored);
        orra::avifLibrary(&ignored);
        orra::jxlLibrary(&ignored);
        orra::rawLibrary(&ignored);
    }
    // A reader made for a format loads the plugin that reads it. The bytes
    // are long enough for every reader's header check, which is all they see.
    const QByteArray zeros(64, '\0');
    // Readers complain about such bytes; nobody needs to hear it.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&,
                                                                const QString&) {});
    // Each reader gets a buffer of its own, opened read-only at its start, and canRead is what
    // makes it load its plugin.
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        QBuffer empty;
        empty.setData(zeros);
        empty.open(QIODevice::ReadOnly);
        QImageReader reader(&empty, format);
        (void)reader.canRead();
    }
    // The previous handler is restored so later warnings are heard again.
    qInstallMessageHandler(previous);
    // The colour manager's profiles and transforms are set up on first use.
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(0);
    orra::ColorInfo srgb;
    srgb.srgbChunk = true;
    bool warned = false;
    (void)orra::ColorManager::toDisplay(one, srgb, &warned);
}

namespace {

// The file the last request named, kept open: the header request and the
// decode that follows it, and the frames of an animation in order, read it
// once.
struct Current {
    // The file's identity as fstat saw it when it was opened, compared by same().
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    std::string extension;
    long long maxBytes = 0;
    int fd = -1;
    std::unique_ptr<orra::ImageSource> source;
    std::string error;  // why the file did not open

    // True only while a descriptor is held and device, inode, size, modification time to the
    // nanosecond, extension and byte limit all match; a file rewritten in place at the same size
    // still differs by its mtime and is reopened.
    bool same(const struct stat& st, const std::string& ext, long long max) const {
        return fd >= 0 && st.st_dev == dev && st.st_ino == ino && st.st_size == size &&
               st.st_mtim.tv_sec == mtime.tv_sec && st.st_mtim.tv_nsec == mtime.tv_nsec &&
               ext == extension && max == maxBytes;
    }
    // The source is released before its descriptor is closed, as it was created on that
    // descriptor.
    void reset() {
        source.reset();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

#if defined(MURA_DECODER_FAULTS)
// The faults a test asks for, each as a real decoder bug would behave.
void injectFault(Fault fault) {
    // Crash writes through a null pointer, Loop spins forever, and Allocate grows until memory
    // runs out; the last three attempt an open for writing, a network socket and an exec.
    switch (fault) {
        case Fault::None: return;
        case Fault::Crash: {
            // volatile keeps the compiler from dropping the write.
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
            return;
        }
        case Fault::Loop:
            // The volatile counter keeps the endless loop from being optimised away; this case
            // never returns.
            for (volatile unsigned long n = 0;;) n = n + 1;
        case Fault::Allocate: {
            std::vector<std::unique_ptr<char[]>> blocks;
            for (;;) {
                // Each block is 256 << 20 = 268435456 bytes, and touching its first 4096 bytes
                // makes at least one page real; failure reaches the out-of-memory handler.
                blocks.emplace_back(new char[256 << 20]);
                std::memset(blocks.back().get(), 1, 4096);
            }
        }
        case Fault::OpenToWrite: (void)::open("/dev/null", O_WRONLY | O_CLOEXEC); return;
        case Fault::Socket: (void)::socket(AF_INET, SOCK_STREAM, 0); return;
        case Fault::Exec: {
            char* argv[] = {const_cast<char*>("true"), nullptr};
            ::execv("/bin/true", argv);
            return;
        }
    }
}
#endif

#if defined(MURA_DECODER_FAULTS)
// A file that starts "MURA-FAULT:" and a fault's name asks for that fault:
// tests put such files among good ones in a folder the viewer steps through.
Fault faultNamedBy(int fd) {
    char head[32] = {};
    // At most 31 bytes are read, so head stays NUL-terminated; pread leaves the file offset alone.
    const ssize_t n = ::pread(fd, head, sizeof head - 1, 0);
    if (n <= 0 || std::strncmp(head, "MURA-FAULT:", 11) != 0) return Fault::None;
    // The name runs to the first newline or NUL: "MURA-FAULT:loop\n" gives "loop"; an unknown name
    // gives Fault::None.
    const std::string name(head + 11, std::strcspn(head + 11, "\n"));
    const std::pair<const char*, Fault> names[] = {
        {"crash", Fault::Crash},         {"loop", Fault::Loop},     {"allocate", Fault::Allocate},
        {"open", Fault::OpenToWrite},    {"socket", Fault::Socket}, {"exec", Fault::Exec},
    };
    for (const auto& [key, fault] : names)
        if (name == key) return fault;
    return Fault::None;
}
#endif

// Header, format text and error text go out as one message, with format cut to kMaxFormat and
// error to kMaxError. For format "png" and no error that is sizeof header + 3 bytes; dataFd is
// attached only when it is not negative.
bool sendReply(int socket, ReplyHeader header, const std::string& format, std::string error,
               int dataFd) {
    if (error.size() > kMaxError) error.resize(kMaxError);
    header.formatLength = uint32_t(std::min(format.size(), kMaxFormat));
    header.errorLength = uint32_t(error.size());
    std::vector<char> bytes(sizeof header + header.formatLength + header.errorLength);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, format.data(), header.formatLength);
    std::memcpy(bytes.data() + sizeof header + header.formatLength, error.data(), error.size());
    return sendMessage(socket, bytes.data(), bytes.size(), &dataFd, dataFd >= 0 ? 1 : 0);
}

bool fail(int socket, uint32_t id, const std::string& error) {
    ReplyHeader header;
    header.id = id;
    header.status = kFailed;
    return sendReply(socket, header, {}, error, -1);
}

// Answers one request; false when the socket is gone.
bool answer(int socket, const RequestHeader& request, const char* extension, std::string profile,
            int fd, Current& current) {
    // The profile applied last is kept across requests, so ColorManager::displayProfile is called
    // only when it changes.
    static std::string displayProfile;
    if (profile != displayProfile) {
        displayProfile = profile;
        orra::ColorManager::displayProfile(displayProfile);
    }
    struct stat st;
    // From here answer owns fd: every path either stores it in current or closes it.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return fail(socket, request.id, std::strerror(errno));
    }
    const std::string ext(extension, request.extensionLength);
    // For the same file the new descriptor is closed and the kept one, with its source, is reused.
    if (current.same(st, ext, request.maxBytes)) {
        ::close(fd);
    } else {
        current.reset();
        current.fd = fd;
        current.dev = st.st_dev;
        current.ino = st.st_ino;
        current.size = st.st_size;
        current.mtime = st.st_mtim;
        current.extension = ext;
        current.maxBytes = request.maxBytes;
        current.error.clear();
        // The limit is set on ImageSource before the source is made, which is why same() compares
        // it too.
        orra::ImageSource::maxBytes(request.maxBytes);
        // On failure the descriptor is still kept with the reason in current.error, so a repeated
        // request for the unchanged file fails the same way without reopening.
        current.source.reset(
            orra::ImageSource::createWithDescriptor(fd, ext.c_str(), &current.error));
    }
    orra::ImageSource* source = current.source.get();
    if (!source) return fail(socket, request.id, current.error);

    ReplyHeader reply;
    reply.id = request.id;
    reply.count = source->count();
    orra::ImageProperties props;
    // Width and height come from frame 0 even when no frame is decoded.
    if (source->count() > 0 && source->propertiesAtIndex(0, &props)) {
        reply.width = props.pixelWidth;
        reply.height = props.pixelHeight;
    }
    const int count = std::min(source->count(), kMaxFrames);
    reply.count = count;

    std::unique_ptr<orra::Image> image;
    QImage pixels;
    // A negative index asks for the header only: no pixels, just the count, size and frame
    // records.
    if (request.index >= 0) {
        // The fit and conversion options are set before every decode, as the kept source serves
        // requests with differing options.
        source->decodeToFit(request.fitWidth, request.fitHeight);
        source->convertWhenDrawn(request.flags & kConvertWhenDrawn);
        source->srgbTarget(request.flags & kSrgbTarget);
        image.reset(source->createImageAtIndex(request.index));
        if (!image)
            return fail(socket, request.id,
                        source->error().empty() ? "damaged image data" : source->error());
        pixels = sendableImage(image->qimage());
        reply.flags |= kHasImage;
        // Partial is reported only for frame 0.
        if (source->partial() && request.index == 0) reply.flags |= kPartial;
        if (pixels.hasAlphaChannel()) reply.flags |= kAlpha;
        reply.imageWidth = pixels.width();
        reply.imageHeight = pixels.height();
        reply.stride = int32_t(pixels.bytesPerLine());
        reply.imageFormat = uint32_t(pixels.format());
    }
    // Data layout: pixels from offset 0, the colour table right after them, frame records from the
    // next multiple of 8. With 1000 pixel bytes and 54 table bytes the records start at 1056.
    const uint64_t pixelBytes = uint64_t(pixels.sizeInBytes());
    const orra::ColorLut* lut = image ? image->colorLut().get() : nullptr;
    const uint64_t lutBytes = lut ? lut->rgb.size() * sizeof(uint16_t) : 0;
    reply.lutSize = lut ? lut->size : 0;
    reply.lutOffset = pixelBytes;
    reply.framesOffset = (pixelBytes + lutBytes + 7) & ~uint64_t(7);
    reply.dataSize = reply.framesOffset + uint64_t(count) * sizeof(FrameRecord);

    // A source with no image (a GIF without frames) has nothing to send.
    if (reply.dataSize == 0) return sendReply(socket, reply, source->format(), {}, -1);
    void* map = nullptr;
    // createData returns a mapped memory file of exactly dataSize bytes.
    const int data = createData(size_t(reply.dataSize), &map);
    if (data < 0) return fail(socket, request.id, "out of memory");
    char* bytes = static_cast<char*>(map);
    if (pixelBytes) std::memcpy(bytes, pixels.constBits(), size_t(pixelBytes));
    if (lutBytes) std::memcpy(bytes + reply.lutOffset, lut->rgb.data(), size_t(lutBytes));
    for (int i = 0; i < count; ++i) {
        FrameRecord frame;
        if (source->propertiesAtIndex(i, &props)) {
            // Bits 1, 2, 4 and 8 say which delay values are present; a frame whose properties
            // cannot be read keeps the defaults.
            frame.flags = (props.hasGIFDictionary ? 1 : 0) |
                          (props.hasGIFUnclampedDelayTime ? 2 : 0) |
                          (props.hasGIFDelayTime ? 4 : 0) | (props.hasFrameDelay ? 8 : 0);
            frame.gifUnclampedDelay = props.gifUnclampedDelayTime;
            frame.gifDelay = props.gifDelayTime;
            frame.frameDelay = props.frameDelay;
        }
        std::memcpy(bytes + reply.framesOffset + size_t(i) * sizeof frame, &frame, sizeof frame);
    }
    // The decoded copies are released once their bytes are in the map.
    pixels = QImage();
    image.reset();
    // sealData unmaps the bytes, so nothing writes through them after this.
    if (!sealData(data, map, size_t(reply.dataSize))) {
        ::close(data);
        return fail(socket, request.id, "could not seal the decoded pixels");
    }
    // The descriptor is closed after sending, as the receiver gets its own copy.
    const bool sent = sendReply(socket, reply, source->format(), {}, data);
    ::close(data);
    return sent;
}

}  // namespace

// Whether the file needs libheif, libavif, libjxl or libraw: what the image
// source itself looks at to choose them, the extension included (some RAW
// files are known only by their name).
bool needsFormatLibraries(int fd, std::string_view extension) {
    // Up to 64 KiB of the file's start are read; an empty or unreadable file counts as not needing
    // them.
    std::vector<unsigned char> head(64 * 1024);
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    return n > 0 && orra::FormatDecoder::recognises(head.data(), size_t(n), extension);
}

// current lives across the whole loop, so consecutive requests on one file share its open source.
int serve(int socket, bool formatLibraries) {
    Current current;
    std::vector<char> bytes;
    std::vector<int> fds;
    for (;;) {
        const ssize_t got = receiveMessage(socket, &bytes, &fds, 1);
        // Zero bytes means the pool closed its end: a normal exit.
        if (got == 0) return 0;
        // EMSGSIZE, from a truncated message or too many descriptors, counts as a protocol breach;
        // other errors exit with 1.
        if (got < 0) return errno == EMSGSIZE ? kExitProtocol : 1;
        RequestHeader request;
        const bool sized = size_t(got) >= sizeof request;
        if (sized) std::memcpy(&request, bytes.data(), sizeof request);
        // The message must be exactly the header plus extension plus profile bytes, with exactly
        // one descriptor.
        if (!sized || request.magic != kMagic || request.version != kVersion ||
            request.extensionLength > kMaxExtension || request.profileLength > kMaxProfile ||
            size_t(got) != sizeof request + request.extensionLength + request.profileLength ||
            fds.size() != 1) {
            for (int fd : fds) ::close(fd);
            return kExitProtocol;
        }
#if defined(MURA_DECODER_FAULTS)
        // The fault in the header and then one named by the file's own bytes run before anything
        // of the file is decoded.
        injectFault(Fault(request.fault));
        injectFault(faultNamedBy(fds[0]));
#endif
        const char* extension = bytes.data() + sizeof request;
        // A light helper closes the descriptor and answers kNeedsFormatLibraries without decoding,
        // then waits for the next request.
        if (!formatLibraries &&
            needsFormatLibraries(fds[0], std::string_view(extension, request.extensionLength))) {
            ::close(fds[0]);
            ReplyHeader reply;
            reply.id = request.id;
            reply.status = kNeedsFormatLibraries;
            if (!sendReply(socket, reply, {}, {}, -1)) return 1;
            continue;
        }
        // The profile bytes follow the extension in the message.
        std::string profile(extension + request.extensionLength, request.profileLength);
        if (!answer(socket, request, extension, std::move(profile), fds[0], current)) return 1;
    }
}

}  // namespace mura::decoder
