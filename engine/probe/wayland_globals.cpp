/*
 * Tells whether a Wayland compositor advertises a global by speaking the wire protocol directly
 * over its Unix socket. waylandSocketPath resolves where the socket is. waylandOffers sends
 * get_registry and then sync in one write, and reads events until the sync callback's done,
 * comparing each wl_registry.global's interface name on the way. Messages are 32-bit words in host
 * byte order. Fd closes the socket on every return, and a deadline and a size cap bound both the
 * wait and the buffer.
 */
#include "engine/probe/wayland_globals.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orra {

namespace {

// Object ids and opcodes of the core protocol used here.
constexpr uint32_t kDisplay = 1, kRegistry = 2, kCallback = 3;
// The display is object 1, and the registry and callback take the next client ids, 2 and 3, in the
// order their requests are sent.
constexpr uint16_t kSync = 0, kGetRegistry = 1;  // wl_display requests
constexpr uint16_t kGlobal = 0;                  // wl_registry event
constexpr uint16_t kDone = 0;                    // wl_callback event
// A registry announces a few dozen globals in a few kB; more is not a compositor.
constexpr size_t kMaxReply = 256 * 1024;

// Every request here carries one argument, so it is 12 bytes long; the header word holds the size
// in its high 16 bits and the opcode in its low 16. get_registry becomes {1, 0x000C0001, 2}.
void putRequest(std::vector<uint8_t>& out, uint32_t object, uint16_t opcode, uint32_t arg) {
    const uint32_t words[3] = {object, (12u << 16) | opcode, arg};
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    out.insert(out.end(), bytes, bytes + sizeof words);
}

// memcpy reads the word without requiring p to be aligned.
uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Owns one socket descriptor and closes it when it leaves scope; copying is deleted so the
// descriptor is closed exactly once.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::optional<std::string> waylandSocketPath(const char* waylandDisplay, const char* runtimeDir) {
    // An empty WAYLAND_DISPLAY also falls back to wayland-0, so name is never empty and front() is
    // valid.
    const std::string name = waylandDisplay && *waylandDisplay ? waylandDisplay : "wayland-0";
    // An absolute path is used as it stands, even when there is no runtime folder.
    if (name.front() == '/') return name;
    if (!runtimeDir || !*runtimeDir) return std::nullopt;
    return std::string(runtimeDir) + "/" + name;
}

bool waylandOffers(const std::string& socketPath, std::string_view interface, int timeoutMs) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path leaves no room for its NUL, so it is refused.
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;

    std::vector<uint8_t> request;
    putRequest(request, kDisplay, kGetRegistry, kRegistry);
    putRequest(request, kDisplay, kSync, kCallback);
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a short send counts as a
    // failure.
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return false;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> in;
    size_t at = 0;  // the start of the first message not yet read
    bool offered = false;
    while (true) {
        // Every whole message received so far.
        while (in.size() - at >= 8) {
            const uint8_t* m = in.data() + at;
            const uint32_t object = word(m);
            // The second header word holds the message size, header included, in its high 16 bits
            // and the opcode in its low 16 bits.
            const uint32_t size = word(m + 4) >> 16, opcode = word(m + 4) & 0xffff;
            // A size smaller than the header, or not a whole number of words, leaves no way to
            // find the next message, so the whole answer is rejected.
            if (size < 8 || size % 4 != 0) return false;
            // The message is incomplete, so the loop waits for more bytes.
            if (in.size() - at < size) break;
            if (object == kRegistry && opcode == kGlobal) {
                // name, then the interface as a length (with its NUL) and padded bytes.
                if (size < 16) return false;
                // A global's arguments are its name at offset 8, the string length at 12 and the
                // bytes from 16 on. The length counts the NUL, so "wl_shm" has length 7 and is
                // compared as its 6 characters.
                const uint32_t length = word(m + 12);
                if (length == 0 || length > size - 16) return false;
                const std::string_view name(reinterpret_cast<const char*>(m + 16), length - 1);
                if (name == interface) offered = true;
            } else if (object == kCallback && opcode == kDone) {
                // The sync's done arrives after every global the registry sent before it, so the
                // list is complete at this point.
                return offered;
            } else if (object == kDisplay && opcode == 0) {
                return false;  // wl_display.error
            }
            at += size;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Both limits are checked before each wait; the time left is rounded down to whole
        // milliseconds.
        if (left <= 0 || in.size() > kMaxReply) return false;
        pollfd p{fd.get(), POLLIN, 0};
        // A timeout and a poll error both end in false.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        uint8_t buffer[4096];
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        // Zero bytes means the compositor closed the connection before done arrived.
        if (n <= 0) return false;
        in.insert(in.end(), buffer, buffer + n);
    }
}

}  // namespace orra
