/*
 * Runs image decoding in separate helper processes and turns their replies back into images,
 * metadata and colour tables. create finds the helper executable and spawns a warm set of light
 * helpers into idle_. decode reads the file's first bytes to pick a light or full helper; acquire
 * hands one out, preferring the helper that last read the same file, spawning more up to
 * maxHelpers, or else waiting on idleChanged_. exchange sends a header and the file descriptor
 * over the helper's socket and checks every field of the reply before mapping its shared data.
 * release returns the helper to idle_ or retires it, respawning light ones to keep the warm count.
 * mutex_ guards idle_, busy_, the counters and fault_, while spawning and socket traffic run
 * outside it.
 */
#include "decoder/decoder_pool.h"

#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "decoder/image_formats.h"
#include "decoder/restrictions.h"
#include "engine/platform/color_lut.h"
#include "engine/platform/color_manager.h"
#include "engine/platform/format_decoder.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"

extern char** environ;

namespace mura::decoder {

// One child process and the parent's end of its socket. It is owned through a unique_ptr that
// moves between idle_ and the decoding caller, while busy_ holds only its pid.
struct DecoderPool::Helper {
    pid_t pid = -1;
    int socket = -1;
    // Raised in decode before each exchange, so failed requests count too; release retires the
    // helper once this reaches decodesPerHelper.
    int decodes = 0;
    bool full = false;    // has the HEIF, AVIF and JPEG XL libraries
    bool reaped = false;  // killed and waited for already
    // Set by decode from fstat of the request's descriptor; acquire prefers an idle helper whose
    // pair matches. Both stay zero until the first decode.
    dev_t dev = 0;  // the file it read last
    ino_t ino = 0;
};

namespace {

// "/usr/bin/viewer" gives "/usr/bin"; a name without a slash gives "."; "/viewer" gives the empty
// string.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// stat must succeed and find a regular file before access is asked, so a searchable directory
// never passes. An empty path fails stat.
bool isExecutable(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The reason for the user when a helper went away without answering.
std::string reasonForExit(int status) {
    // SIGXCPU comes from a CPU-time limit and SIGSYS from a seccomp filter; any other signal reads
    // as a crash.
    if (WIFSIGNALED(status)) {
        switch (WTERMSIG(status)) {
            case SIGKILL: return "the decoder was killed";
            case SIGXCPU: return "the decoder ran out of time";
            case SIGSYS: return "the decoder was stopped by its sandbox";
            default: return "the decoder crashed";
        }
    }
    // kExitOutOfMemory and kExitStopped are exit codes the helper itself chooses; a status that is
    // neither an exit nor a signal falls through to a crash.
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case kExitOutOfMemory: return "the decoder ran out of memory";
            case kExitStopped: return "the decoder was stopped by its sandbox";
            default: return "the decoder crashed";
        }
    }
    return "the decoder crashed";
}

// Resolved for the native architecture; an unknown number gives "system call 1234". The library's
// string is heap-allocated and freed here, and free of a null pointer does nothing.
std::string syscallName(int nr) {
    char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, nr);
    std::string out = name ? name : "system call " + std::to_string(nr);
    std::free(name);
    return out;
}

// A line of text from the helper, fit to show: printable characters only.
std::string printable(const char* bytes, size_t size) {
    // Each control byte and DEL becomes a space, so the length is kept: "bad\nrow" becomes "bad
    // row". Bytes from 0x80 up pass unchanged.
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += (c >= 0x20 && c != 0x7f) ? char(c) : ' ';
    }
    return out;
}

// Lookup tables arrive with every image; images of one colour description
// share one, as they do when decoded in-process.
std::shared_ptr<const orra::ColorLut> sharedLut(int size, const uint16_t* rgb, size_t n) {
    // One map for the whole process, shared by every pool. It holds weak_ptrs, so a table lives
    // only while some image still holds it.
    static std::mutex mutex;
    static std::map<uint64_t, std::weak_ptr<const orra::ColorLut>> luts;
    // An FNV-1a hash over the table's raw bytes, with the size mixed into the seed.
    uint64_t hash = 1469598103934665603ULL ^ uint64_t(size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(rgb);
    for (size_t i = 0; i < n * sizeof(uint16_t); ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
    // Hashing runs before the lock, so the byte loop never holds up other threads.
    std::lock_guard lock(mutex);
    auto it = luts.find(hash);
    // A hit is still compared by size and content, so a hash collision never returns the wrong
    // table; a colliding new table takes over that hash's entry.
    if (it != luts.end()) {
        if (auto lut = it->second.lock();
            lut && lut->size == size && std::equal(rgb, rgb + n, lut->rgb.begin()))
            return lut;
    }
    auto lut = std::make_shared<orra::ColorLut>();
    lut->size = size;
    lut->rgb.assign(rgb, rgb + n);
    // Expired entries are swept only once the map holds more than 64, so it can grow beyond 64
    // while all of them are still alive.
    if (luts.size() > 64)
        std::erase_if(luts, [](const auto& entry) { return entry.second.expired(); });
    luts[hash] = lut;
    return lut;
}

// The region one reply's data is mapped at, given to QImage as cleanup information so unmap runs
// when the image's last copy is gone.
struct Mapping {
    void* at;
    size_t size;
};

// QImage's cleanup function; exchange also calls it directly when building the QImage fails.
void unmap(void* info) {
    auto* mapping = static_cast<Mapping*>(info);
    ::munmap(mapping->at, mapping->size);
    delete mapping;
}

}  // namespace

// Tries beside the running executable, then build-tree and installed layouts relative to it, then
// the compile-time libexec directory. An empty result is rejected by create, as isExecutable("")
// is false.
std::string DecoderPool::helperPath() {
    char exe[4096];
    // readlink writes no terminator, so one byte is kept free for it.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        const std::string dir = directoryOf(exe);
        for (const std::string& candidate :
             {dir + "/mura-decode", dir + "/../decoder/mura-decode", dir + "/../../decoder/mura-decode",
              dir + "/../libexec/mura/mura-decode"})
            if (isExecutable(candidate)) return candidate;
    }
#if defined(MURA_LIBEXEC_DIR)
    if (isExecutable(MURA_LIBEXEC_DIR "/mura/mura-decode")) return MURA_LIBEXEC_DIR "/mura/mura-decode";
#endif
    return {};
}

// Fills unset options: with helpers at 0 on 8 cores, helpers becomes 8 and maxHelpers, if below
// that, becomes 8 * 2 + 4 = 20. A hardware_concurrency of 0 still gives 2 helpers.
DecoderPool::DecoderPool(Options options) : options_(std::move(options)) {
    if (options_.helpers <= 0)
        options_.helpers = std::max(2, int(std::thread::hardware_concurrency()));
    if (options_.maxHelpers < options_.helpers) options_.maxHelpers = options_.helpers * 2 + 4;
    if (options_.decodesPerHelper <= 0) options_.decodesPerHelper = 200;
    if (options_.stuckMs <= 0) options_.stuckMs = 5000;
}

// Returns null with *error set when no helper executable is found. Helpers that fail to spawn are
// just left out, so the pool may start with fewer warm helpers or none.
std::shared_ptr<DecoderPool> DecoderPool::create(Options options, std::string* error) {
    if (options.helperPath.empty()) options.helperPath = helperPath();
    if (!isExecutable(options.helperPath)) {
        if (error) *error = "the decoder helper mura-decode is not installed";
        return nullptr;
    }
    std::shared_ptr<DecoderPool> pool(new DecoderPool(std::move(options)));
    // Spawning returns at once: the helpers load their libraries while the
    // caller goes on, and a request sent meanwhile waits in the socket.
    std::vector<std::unique_ptr<Helper>> warm;
    // spawn takes mutex_ itself to count helpers, so these spawns run before the pool's lock is
    // taken.
    for (int i = 0; i < pool->options_.helpers; ++i)
        if (auto helper = pool->spawn(false)) warm.push_back(std::move(helper));
    std::lock_guard lock(pool->mutex_);
    for (auto& helper : warm) pool->idle_.push_back(std::move(helper));
    return pool;
}

// Only idle helpers are ended here; closing the socket first lets a helper see end of input, and
// waitpid leaves no zombie.
DecoderPool::~DecoderPool() {
    std::lock_guard lock(mutex_);
    for (auto& helper : idle_) {
        ::close(helper->socket);  // the helper sees the end and leaves
        ::kill(helper->pid, SIGKILL);
        ::waitpid(helper->pid, nullptr, 0);
    }
}

// SOCK_SEQPACKET keeps each request and reply one message. The helper gets its end as descriptor 3
// and, as arguments, the parent's pid, the byte limit and "full" or "light". The helper is
// returned to the caller and not put in idle_ here.
std::unique_ptr<DecoderPool::Helper> DecoderPool::spawn(bool full) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto descriptor 3 clears close-on-exec there; everything else of
    // Mura's is close-on-exec and stays behind.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The helper starts with default signal handling whatever Mura blocks.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string parent = std::to_string(::getpid());
    const std::string maxBytes = std::to_string(orra::ImageSource::maxBytes());
    char* argv[] = {const_cast<char*>("mura-decode"), const_cast<char*>(parent.c_str()),
                    const_cast<char*>(maxBytes.c_str()), const_cast<char*>(full ? "full" : "light"),
                    nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc) below.
    const int rc = ::posix_spawn(&pid, options_.helperPath.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pair[1]);
    // The parent's copy of the helper's end is already closed, so once the helper exits, reads on
    // pair[0] see the end.
    if (rc != 0) {
        ::close(pair[0]);
        std::fprintf(stderr, "mura: could not start the decoder helper: %s\n", std::strerror(rc));
        return nullptr;
    }
    auto helper = std::make_unique<Helper>();
    helper->pid = pid;
    helper->socket = pair[0];
    helper->full = full;
    // live_ counts every helper spawned and not yet released as retired; liveLight_ counts the
    // light ones among them.
    std::lock_guard lock(mutex_);
    ++live_;
    if (!full) ++liveLight_;
    ++started_;
    return helper;
}

std::unique_ptr<DecoderPool::Helper> DecoderPool::acquire(dev_t dev, ino_t ino, bool full) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The helper that read this file last, else the most recently used one of the kind.
        auto it = idle_.end();
        // Walks the idle helpers of the wanted kind and ends on the last one that read this file,
        // else on the last one of the kind. With idle_ as [A read X, B, C], a request for X gets A
        // and one for another file gets C, the most recently released.
        for (auto h = idle_.begin(); h != idle_.end(); ++h) {
            if ((*h)->full != full) continue;
            if (it == idle_.end() || ((*h)->dev == dev && (*h)->ino == ino)) it = h;
            else if ((*it)->dev != dev || (*it)->ino != ino) it = h;
        }
        if (it != idle_.end()) {
            std::unique_ptr<Helper> helper = std::move(*it);
            idle_.erase(it);
            busy_.push_back(helper->pid);
            return helper;
        }
        // The lock is dropped while spawning, since spawn takes it itself and starting a process
        // is slow.
        if (live_ < options_.maxHelpers) {
            lock.unlock();
            std::unique_ptr<Helper> helper = spawn(full);
            lock.lock();
            if (!helper) return nullptr;
            busy_.push_back(helper->pid);
            return helper;
        }
        // At the limit with no idle helper of this kind, waits for release; an idle helper of the
        // other kind is not used meanwhile.
        idleChanged_.wait(lock);
    }
}

// Touches no counters; release adjusts those. A helper that exchange's gone already waited for is
// not killed again.
void DecoderPool::retire(std::unique_ptr<Helper> helper) {
    if (helper->socket >= 0) ::close(helper->socket);
    if (!helper->reaped && helper->pid > 0) {
        ::kill(helper->pid, SIGKILL);
        ::waitpid(helper->pid, nullptr, 0);
    }
}

// With decodesPerHelper at 200, the 200th decode leaves decodes at 200, not below it, so the
// helper is retired after it.
void DecoderPool::release(std::unique_ptr<Helper> helper, bool healthy) {
    const pid_t pid = helper->pid;
    const bool full = helper->full;
    const bool keep = healthy && helper->decodes < options_.decodesPerHelper;
    // Retired before taking the lock, since waitpid can block.
    if (!keep) retire(std::move(helper));
    bool replace = false;
    {
        std::lock_guard lock(mutex_);
        std::erase(busy_, pid);
        if (keep) {
            idle_.push_back(std::move(helper));
        } else {
            --live_;
            if (!full) --liveLight_;
            // Only light helpers are replaced, and only while fewer than options_.helpers remain;
            // full ones are spawned on demand.
            replace = !full && liveLight_ < options_.helpers;
        }
    }
    if (replace) {
        // A fresh helper takes the place of the one gone, warm before it is needed.
        if (auto fresh = spawn(false)) {
            std::lock_guard lock(mutex_);
            idle_.push_back(std::move(fresh));
        }
    }
    // Wakes one acquire waiting for an idle helper or for room below maxHelpers.
    idleChanged_.notify_one();
}

// The fault rides on the next request to take an id and is then reset to None, so it affects
// exactly one exchange.
void DecoderPool::injectFault(Fault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

// A snapshot of busy and idle pids taken under the lock; it may be stale once returned.
std::vector<pid_t> DecoderPool::helperPids() const {
    std::lock_guard lock(mutex_);
    std::vector<pid_t> pids = busy_;
    for (const auto& helper : idle_) pids.push_back(helper->pid);
    return pids;
}

int DecoderPool::helpersStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

int DecoderPool::helperFaults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

orra::RemoteResult DecoderPool::decode(const orra::RemoteRequest& request) {
    orra::RemoteResult result;
    struct stat st {};
    // The descriptor's device and inode key the helper affinity in acquire.
    if (request.fd < 0 || ::fstat(request.fd, &st) != 0) {
        result.error = std::strerror(errno ? errno : EBADF);
        return result;
    }
    // HEIF, AVIF and JPEG XL files go to a helper with their libraries; the
    // first bytes tell, as they tell the image source. A light helper that
    // finds one anyway (a long file-type box) says so, and a full one takes it.
    unsigned char head[256];
    // pread leaves the descriptor's offset alone. An empty or unreadable start leaves full false,
    // so a light helper is asked first.
    const ssize_t n = ::pread(request.fd, head, sizeof head, 0);
    bool full = n > 0 && orra::FormatDecoder::recognises(head, size_t(n));
    // At most two rounds: a light helper first, then a full one if the light one replied that it
    // needs the format libraries. A request that starts full ends after one round.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<Helper> helper = acquire(st.st_dev, st.st_ino, full);
        if (!helper) {
            result.error = "the decoder could not be started";
            return result;
        }
        helper->dev = st.st_dev;
        helper->ino = st.st_ino;
        ++helper->decodes;
        bool healthy = false;
        bool needsFull = false;
        result = exchange(*helper, request, &healthy, &needsFull);
        // The first helper is released before the retry, so a healthy light helper goes back to
        // idle and the full request may get any full helper.
        release(std::move(helper), healthy);
        if (!needsFull || full) break;
        full = true;
    }
    return result;
}

orra::RemoteResult DecoderPool::exchange(Helper& helper, const orra::RemoteRequest& request,
                                         bool* healthy, bool* needsFull) {
    orra::RemoteResult result;
    *healthy = false;
    *needsFull = false;
    RequestHeader header;
    {
        // The id and fault are taken together under the lock, so each fault goes to exactly one
        // request.
        std::lock_guard lock(mutex_);
        header.id = nextId_++;
        header.fault = uint32_t(fault_);
        fault_ = Fault::None;
    }
    header.index = request.index;
    header.fitWidth = request.fitWidth;
    header.fitHeight = request.fitHeight;
    header.flags = (request.convertWhenDrawn ? uint32_t(kConvertWhenDrawn) : 0u) |
                   (request.srgbTarget ? uint32_t(kSrgbTarget) : 0u);
    header.maxBytes = request.maxBytes;
    // An extension longer than kMaxExtension is sent as empty instead of cut.
    const std::string extension = request.extension.size() <= kMaxExtension ? request.extension : "";
    std::string profile = orra::ColorManager::displayProfile();
    if (profile.size() > kMaxProfile) {
        static std::once_flag once;
        std::call_once(once, [] {
            std::fprintf(stderr, "mura: the display profile is too large for the decoder helpers; "
                                 "they convert to sRGB\n");
        });
        profile.clear();
    }
    header.extensionLength = uint32_t(extension.size());
    header.profileLength = uint32_t(profile.size());
    // The message is the header, then the extension bytes, then the profile bytes; their lengths
    // travel in the header.
    std::vector<char> message(sizeof header + extension.size() + profile.size());
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + sizeof header, extension.data(), extension.size());
    std::memcpy(message.data() + sizeof header + extension.size(), profile.data(), profile.size());

    // How the helper went away: its exit status, read once it is gone. One
    // whose socket closed is on its way out and is given a moment to finish
    // dying of its own cause; one still running is killed.
    auto gone = [&](std::string fallback, bool exiting = true) {
        int status = 0;
        ::close(helper.socket);
        helper.socket = -1;
        bool reaped = false;
        // Waits up to 200 × 5 ms, about one second, for a helper whose socket closed to exit on
        // its own; with exiting false it is killed at once and the fallback reason stands.
        for (int i = 0; exiting && i < 200 && !reaped; ++i) {
            reaped = ::waitpid(helper.pid, &status, WNOHANG) == helper.pid;
            if (!reaped) ::usleep(5000);
        }
        if (reaped) {
            fallback = reasonForExit(status);
        } else {
            ::kill(helper.pid, SIGKILL);
            ::waitpid(helper.pid, &status, 0);
        }
        helper.reaped = true;
        // Helpers ended for cancelled requests are not counted in faults_.
        if (!(request.cancelled && request.cancelled->load())) {
            std::lock_guard lock(mutex_);
            ++faults_;
        }
        result.error = std::move(fallback);
        return std::move(result);
    };
    // request.fd travels with the message, so the helper reads the file without opening it.
    if (!sendMessage(helper.socket, message.data(), message.size(), &request.fd, 1))
        return gone("the decoder crashed");

    // Polls in 20 ms slices so cancellation is seen within about 20 ms; the stuckMs deadline, 5000
    // ms by default, is checked between slices, and EINTR just loops.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.stuckMs);
    for (;;) {
        pollfd p{helper.socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, 20);
        if (ready < 0 && errno != EINTR) return gone("the decoder crashed");
        if (ready > 0) break;
        if (request.cancelled && request.cancelled->load(std::memory_order_relaxed)) {
            // Abandoned: the helper's work is of no use, and its state unknown.
            gone({}, false);
            result.error.clear();
            result.cancelled = true;
            return result;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            gone({}, false);
            result.error = "the decoder stopped answering";
            return result;
        }
    }

    std::vector<char> bytes;
    std::vector<int> fds;
    // Takes at most one descriptor; zero or less means the helper closed its end or the read
    // failed.
    const ssize_t got = receiveMessage(helper.socket, &bytes, &fds, 1);
    if (got <= 0) return gone("the decoder crashed");
    // Closes every received descriptor on each return path; the private mapping made below stays
    // valid after its descriptor is closed.
    struct Closer {
        std::vector<int>& fds;
        ~Closer() {
            for (int fd : fds) ::close(fd);
        }
    } closer{fds};
    ReplyHeader reply;
    if (size_t(got) < sizeof reply) return gone("the decoder answered nonsense", false);
    std::memcpy(&reply, bytes.data(), sizeof reply);
    if (reply.magic != kMagic || reply.version != kVersion)
        return gone("the decoder answered nonsense", false);
    // The helper is waited for, as it is expected to exit after reporting the blocked call.
    if (reply.status == kStopped) {
        const std::string name = syscallName(reply.syscall);
        std::fprintf(stderr, "mura: the decoder's sandbox stopped the system call %s\n", name.c_str());
        gone({});
        result.error = "the decoder was stopped by its sandbox (" + name + ")";
        return result;
    }
    // Accepted only when exact: matching id, no descriptor and no trailing text. The helper stays
    // healthy and goes back to idle for light requests.
    if (reply.status == kNeedsFormatLibraries && reply.id == header.id && fds.empty() &&
        size_t(got) == sizeof reply) {
        *healthy = true;
        *needsFull = true;
        result.error = "the decoder has no library for this format";
        return result;
    }
    // A different id means the reply answers another request; the text lengths must add up to the
    // message size exactly.
    if (reply.id != header.id || reply.formatLength > kMaxFormat || reply.errorLength > kMaxError ||
        size_t(got) != sizeof reply + reply.formatLength + reply.errorLength)
        return gone("the decoder answered nonsense", false);
    const char* text = bytes.data() + sizeof reply;
    // The error text follows the format text; an empty one becomes "damaged image data".
    if (reply.status == kFailed) {
        if (!fds.empty()) return gone("the decoder answered nonsense", false);
        *healthy = true;
        result.error = printable(text + reply.formatLength, reply.errorLength);
        if (result.error.empty()) result.error = "damaged image data";
        return result;
    }
    if (reply.status != kOk) return gone("the decoder answered nonsense", false);

    // Every size checked before any byte is read: a wrong one would read past
    // the mapping or make a QImage over memory it does not own.
    const bool hasImage = reply.flags & kHasImage;
    const auto format = QImage::Format(reply.imageFormat);
    const int maxSide = orra::ImageSource::kMaxSide;
    // A negative index asks only for metadata, so an image must come back exactly when index is 0
    // or more, and index must be below count.
    bool sane = fds.size() == (reply.dataSize > 0 ? 1u : 0u) && reply.count >= 0 && reply.count <= kMaxFrames &&
                reply.width >= 0 && reply.width <= maxSide && reply.height >= 0 &&
                reply.height <= maxSide && hasImage == (request.index >= 0) &&
                (request.index < 0 || request.index < reply.count) && reply.lutSize >= 0 &&
                reply.lutSize <= 256;
    uint64_t pixelBytes = 0;
    if (sane && hasImage) {
        sane = reply.imageWidth >= 1 && reply.imageWidth <= maxSide && reply.imageHeight >= 1 &&
               reply.imageHeight <= maxSide && isSendableFormat(format) && reply.stride > 0 &&
               reply.stride % 4 == 0 && reply.stride >= rowBytes(format, reply.imageWidth) &&
               reply.stride <= rowBytes(format, reply.imageWidth) + 64;
        pixelBytes = uint64_t(reply.stride) * uint64_t(reply.imageHeight);
        sane = sane && pixelBytes <= uint64_t(orra::ImageSource::kMaxBytes) * 2;
    }
    // lutSize is at most 256, so this stays near 100 MB and cannot overflow 64 bits.
    const uint64_t lutBytes = uint64_t(reply.lutSize) * reply.lutSize * reply.lutSize * 3 * 2;
    // The data file holds pixels from offset 0, the table at lutOffset == pixelBytes, then count
    // frame records at an 8-aligned framesOffset, ending at dataSize. With stride 400, height 300
    // and lutSize 17: pixels take 120000 bytes, the table 17³ × 3 × 2 = 29478, ending at 149478;
    // framesOffset must be 149480, and two records give dataSize 149480 + 2 × sizeof(FrameRecord).
    sane = sane && reply.lutOffset == pixelBytes && reply.lutOffset + lutBytes <= reply.framesOffset &&
           reply.framesOffset <= reply.lutOffset + lutBytes + 8 && reply.framesOffset % 8 == 0 &&
           reply.dataSize == reply.framesOffset + uint64_t(reply.count) * sizeof(FrameRecord) &&
           (reply.dataSize == 0 || isSealedData(fds[0], size_t(reply.dataSize)));
    if (!sane) return gone("the decoder answered nonsense", false);
    result.format = printable(text, reply.formatLength);
    result.count = reply.count;
    result.width = reply.width;
    result.height = reply.height;
    // dataSize 0 forces count, pixelBytes and lutBytes to 0 and no descriptor, so only format and
    // dimensions return.
    if (reply.dataSize == 0) {
        *healthy = true;
        result.ok = true;
        return result;
    }

    // Private and copy-on-write: the pixels are read where the helper wrote
    // them, and a caller that changes them changes its own copy.
    void* map = ::mmap(nullptr, size_t(reply.dataSize), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_POPULATE, fds[0], 0);
    // The helper's answer was well formed, so a failed mapping still keeps it healthy.
    if (map == MAP_FAILED) {
        *healthy = true;
        result.error = "out of memory";
        return result;
    }
    const char* data = static_cast<const char*>(map);
    result.frames.resize(size_t(reply.count));
    for (int i = 0; i < reply.count; ++i) {
        FrameRecord frame;
        // Records are copied out with memcpy; non-finite delays below become 0, and flag bits 1,
        // 2, 4 and 8 set the four has-flags.
        std::memcpy(&frame, data + reply.framesOffset + size_t(i) * sizeof frame, sizeof frame);
        auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
        orra::ImageProperties& p = result.frames[size_t(i)];
        p.hasGIFDictionary = frame.flags & 1;
        p.hasGIFUnclampedDelayTime = frame.flags & 2;
        p.hasGIFDelayTime = frame.flags & 4;
        p.hasFrameDelay = frame.flags & 8;
        p.gifUnclampedDelayTime = finite(frame.gifUnclampedDelay);
        p.gifDelayTime = finite(frame.gifDelay);
        p.frameDelay = finite(frame.frameDelay);
    }
    std::shared_ptr<const orra::ColorLut> lut;
    // lutBytes / 2 is the number of 16-bit values, 14739 for lutSize 17; sharedLut copies them, so
    // the mapping can go.
    if (reply.lutSize > 0)
        lut = sharedLut(reply.lutSize, reinterpret_cast<const uint16_t*>(data + reply.lutOffset),
                        size_t(lutBytes / 2));
    *healthy = true;
    result.ok = true;
    if (!hasImage) {
        ::munmap(map, size_t(reply.dataSize));
        return result;
    }
    // The QImage reads pixels in place; its cleanup unmaps once the last image sharing them is
    // gone.
    auto* mapping = new Mapping{map, size_t(reply.dataSize)};
    QImage img(static_cast<uchar*>(map), reply.imageWidth, reply.imageHeight, reply.stride, format,
               unmap, mapping);
    // On a null image the mapping is unmapped here and the result marked failed.
    if (img.isNull()) {
        unmap(mapping);
        result.ok = false;
        result.error = "out of memory";
        return result;
    }
    result.image.reset(orra::Image::createWithQImage(img));
    // The shared table is attached only when both an image and a table exist.
    if (result.image && lut) result.image->colorLut(std::move(lut));
    result.partial = reply.flags & kPartial;
    result.alpha = reply.flags & kAlpha;
    return result;
}

bool sandboxWantedByEnvironment() {
    // Exactly "1", "on" or "yes", case-sensitive; "true" or "ON" leave the sandbox off.
    const char* value = std::getenv("MURA_SANDBOX");
    return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "on") == 0 ||
                     std::strcmp(value, "yes") == 0);
}

std::shared_ptr<DecoderPool> installSandbox() {
    // Off unless asked for: a decode through a helper still pays for every
    // fresh page of its sealed memory file, which costs the first image
    // hundreds of milliseconds on machines without huge pages for shared
    // memory. Decoding stays in-process until that is gone.
    if (!sandboxWantedByEnvironment()) return nullptr;
    std::string error;
    // Empty options let create find the helper and fill every default.
    std::shared_ptr<DecoderPool> pool = DecoderPool::create({}, &error);
    if (!pool) {
        std::fprintf(stderr, "mura: %s: images are decoded inside Mura, unconfined\n", error.c_str());
        return nullptr;
    }
    // The pool is registered as orra's remote decoder and also returned to the caller.
    orra::remoteDecoder(pool);
    return pool;
}

}  // namespace mura::decoder
