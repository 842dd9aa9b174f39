#pragma once

// The messages between Mura and its decoding helpers (mura-decode), over a
// SOCK_SEQPACKET socket pair: one datagram per message, each a fixed header
// then the variable parts its lengths announce. Each side checks every length
// and count against what arrived: the helper parses hostile files, so from
// here its answers are as untrusted as the files.
//
//   request  (Mura -> helper): RequestHeader, extension bytes, display
//            profile bytes; the image file's descriptor rides along
//            (SCM_RIGHTS).
//   reply    (helper -> Mura): ReplyHeader, format bytes, error bytes; a
//            sealed memfd rides along when the reply holds data: the pixels,
//            then the colour lookup table, then the frame table.
//   stopped  (helper -> Mura): a ReplyHeader whose status is kStopped and
//            whose syscall names the system call the filter refused, sent
//            from the helper's SIGSYS handler just before it exits.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mura::decoder {

constexpr uint32_t kMagic = 0x4d444543;  // "MDEC"
constexpr uint16_t kVersion = 1;

// Caps on the variable parts; a message past them is refused whole.
constexpr size_t kMaxExtension = 16;
constexpr size_t kMaxProfile = 128 * 1024;
constexpr size_t kMaxFormat = 16;
constexpr size_t kMaxError = 512;
constexpr int kMaxFrames = 1 << 20;
constexpr size_t kMaxMessage = 64 + kMaxExtension + kMaxProfile;

enum RequestFlags : uint32_t {
    kConvertWhenDrawn = 1,
    kSrgbTarget = 2,
};

// What a test build of the helper does instead of decoding (a request's
// fault field); other builds ignore the field.
enum class Fault : uint32_t {
    None = 0,
    Crash,        // a null pointer written
    Loop,         // an endless loop
    Allocate,     // memory allocated past the address-space limit
    OpenToWrite,  // a file opened for writing
    Socket,       // a network socket made
    Exec,         // another program run
};

struct RequestHeader {
    uint32_t magic = kMagic;
    uint16_t version = kVersion;
    uint16_t reserved = 0;
    uint32_t id = 0;
    int32_t index = -1;  // -1: the header alone
    int32_t fitWidth = 0, fitHeight = 0;
    uint32_t flags = 0;
    uint32_t fault = 0;
    int64_t maxBytes = 0;
    uint32_t extensionLength = 0;
    uint32_t profileLength = 0;
};

enum ReplyStatus : uint16_t {
    kOk = 0,
    kFailed = 1,   // the file: error says why
    kStopped = 2,  // the helper broke the filter's rules and is gone
    kNeedsFormatLibraries = 3,  // a HEIF, AVIF or JPEG XL file sent to a helper without them
};

enum ReplyFlags : uint32_t {
    kHasImage = 1,
    kPartial = 2,
    kAlpha = 4,
};

// One frame's timing as ImageProperties holds it.
struct FrameRecord {
    uint32_t flags = 0;  // 1 GIF dictionary, 2 unclamped delay, 4 GIF delay, 8 frame delay
    uint32_t reserved = 0;
    double gifUnclampedDelay = 0;
    double gifDelay = 0;
    double frameDelay = 0;
};

struct ReplyHeader {
    uint32_t magic = kMagic;
    uint16_t version = kVersion;
    uint16_t status = kOk;
    uint32_t id = 0;
    uint32_t flags = 0;
    int32_t syscall = -1;  // kStopped
    int32_t count = 0, width = 0, height = 0;
    // The image in the memfd at offset 0.
    int32_t imageWidth = 0, imageHeight = 0, stride = 0;
    uint32_t imageFormat = 0;  // a QImage::Format of kImageFormats
    // The colour lookup table (size^3 RGB triples of 16 bits) at lutOffset.
    int32_t lutSize = 0;
    uint64_t lutOffset = 0;
    // count FrameRecords at framesOffset.
    uint64_t framesOffset = 0;
    uint64_t dataSize = 0;  // the memfd's size
    uint32_t formatLength = 0;
    uint32_t errorLength = 0;
};

// Sends one message with fds attached (none when fds is empty); false on
// failure (errno says why). Retries on EINTR.
bool sendMessage(int socket, const void* bytes, size_t size, const int* fds, int fdCount);

// Receives one message into *bytes and up to maxFds descriptors into *fds
// (closed on any failure, and when more came than expected). Returns the
// message's size, 0 when the other end has gone, -1 on an error or a
// truncated message (errno EMSGSIZE).
ssize_t receiveMessage(int socket, std::vector<char>* bytes, std::vector<int>* fds, int maxFds);

// A memfd of size bytes, mapped writable at *map; -1 on failure.
int createData(size_t size, void** map);
// Unmaps map and seals the memfd against any change of size or contents.
bool sealData(int fd, void* map, size_t size);
// Whether fd is a memfd sealed as sealData seals it, and holds exactly size bytes.
bool isSealedData(int fd, size_t size);

}  // namespace mura::decoder
