// Whether a Wayland compositor announces a global, asked in the wire format:
// against a real Weston (run_under_weston.sh), and against a compositor that
// answers what the test scripts, malformed or never.
#include "engine/probe/wayland_globals.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/viewer/util/temp_dir.h"

namespace {

// A bare display name is joined to the runtime directory, a null or empty name becomes wayland-0,
// and an absolute name is used as it stands; a relative name with no runtime directory gives no
// path.
TEST(WaylandGlobals, SocketPath) {
    EXPECT_EQ(orra::waylandSocketPath("wayland-1", "/run/user/1"), "/run/user/1/wayland-1");
    EXPECT_EQ(orra::waylandSocketPath(nullptr, "/run/user/1"), "/run/user/1/wayland-0");
    EXPECT_EQ(orra::waylandSocketPath("", "/run/user/1"), "/run/user/1/wayland-0");
    EXPECT_EQ(orra::waylandSocketPath("/tmp/w/sock", nullptr), "/tmp/w/sock");
    EXPECT_EQ(orra::waylandSocketPath("wayland-0", nullptr), std::nullopt);
    EXPECT_EQ(orra::waylandSocketPath("wayland-0", ""), std::nullopt);
}

// Weston announces the core globals and xdg-shell, and no server-side decorations.
TEST(WaylandGlobals, AsksARealCompositor) {
    const auto socket =
        orra::waylandSocketPath(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
    // Without WAYLAND_DISPLAY the path would fall back to wayland-0, which need not belong to any
    // running compositor.
    if (!socket || !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no compositor to ask";
    EXPECT_TRUE(orra::waylandOffers(*socket, "wl_compositor"));
    EXPECT_TRUE(orra::waylandOffers(*socket, "xdg_wm_base"));
    // A prefix of an announced name must not count: the whole interface name has to match.
    EXPECT_FALSE(orra::waylandOffers(*socket, "wl_composito"));
    EXPECT_FALSE(orra::waylandOffers(*socket, "no_such_global_v1"));
}

// The words of a Wayland message from `object` with `opcode`.
std::vector<uint32_t> message(uint32_t object, uint16_t opcode, std::vector<uint32_t> args) {
    // The second word holds the message size in bytes in its high 16 bits (8 for the two header
    // words plus 4 per argument) and the opcode in its low 16; kDone, with one argument, has size
    // 12.
    std::vector<uint32_t> m{object, uint32_t((8 + 4 * args.size()) << 16) | opcode};
    m.insert(m.end(), args.begin(), args.end());
    return m;
}

// wl_registry.global(name, interface, version), the interface padded to words.
std::vector<uint32_t> global(uint32_t name, const std::string& interface) {
    // The string length counts its terminating null, and the text is rounded up to whole words:
    // "wl_output" is 9 characters, 10 bytes with the null, (9 + 4) / 4 = 3 words, zero padded.
    std::vector<uint32_t> args{name, uint32_t(interface.size() + 1)};
    std::vector<uint32_t> text((interface.size() + 4) / 4, 0);
    std::memcpy(text.data(), interface.data(), interface.size());
    args.insert(args.end(), text.begin(), text.end());
    args.push_back(1);
    return message(2, 0, args);
}

// The reply that ends a scripted answer; the cases place globals before or after it to check that
// only those before it count.
const std::vector<uint32_t> kDone = message(3, 0, {7});

// A compositor that reads the client's requests, answers with `reply` (none:
// never) and keeps the connection open until the client leaves.
class ScriptedCompositor {
public:
    // Binds a Unix socket in its own temporary directory and serves exactly one client on a
    // thread, so each case gets a fresh compositor.
    explicit ScriptedCompositor(std::vector<uint32_t> reply, bool answer = true) {
        path_ = dir_ / "wayland-test";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        thread_ = std::thread([this, reply = std::move(reply), answer] {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            // Waits for 24 bytes of requests, or for the client to close, so the reply never
            // arrives before the client has asked.
            uint32_t request[6];
            (void)::recv(client, request, sizeof request, MSG_WAITALL);
            // MSG_NOSIGNAL keeps a client that already left from ending the test process with
            // SIGPIPE.
            if (answer) (void)::send(client, reply.data(), reply.size() * 4, MSG_NOSIGNAL);
            char c;
            // Draining until the client closes keeps the connection open, so a client waiting for
            // more data can end only through its own limit.
            while (::recv(client, &c, 1, 0) > 0) {
            }
            ::close(client);
        });
    }
    // The thread ends only once the client has closed, so joining comes before the listener is
    // closed.
    ~ScriptedCompositor() {
        thread_.join();
        ::close(listener_);
    }
    const std::string& path() const { return path_; }

private:
    // Declared before path_, so the directory exists when the constructor body builds the socket
    // path inside it.
    TempDir dir_;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
};

std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(WaylandGlobals, ReadsOnlyWellFormedAnswers) {
    struct Case {
        const char* what;
        std::vector<uint32_t> reply;
        bool offered;
    };
    // Word 3 of a global is the string length (after object, header and name), set here far beyond
    // the message that carries it.
    std::vector<uint32_t> hugeName = global(1, std::string(200, 'x'));
    hugeName[3] = 100000;  // a string longer than its message
    std::vector<uint32_t> flood;
    // Each wl_output global is 8 words, 32 bytes, so about 12,800 of them come before the wanted
    // global, which must then not be found.
    while (flood.size() * 4 < 400 * 1024) {
        const auto g = global(uint32_t(flood.size()), "wl_output");
        flood.insert(flood.end(), g.begin(), g.end());
    }
    const Case cases[] = {
        {"announced", join({global(1, "wl_compositor"), global(2, "zxdg_decoration_manager_v1"), kDone}), true},
        {"not announced", join({global(1, "wl_compositor"), kDone}), false},
        {"announced after the sync's answer", join({kDone, global(2, "zxdg_decoration_manager_v1")}), false},
        {"no answer to the sync", join({global(2, "zxdg_decoration_manager_v1")}), false},
        {"an error", join({message(1, 0, {1, 0, 0}), kDone}), false},
        {"a message shorter than its header", join({{2, (4u << 16)}, kDone}), false},
        {"a string longer than its message", join({hugeName, kDone}), false},
        {"more than a registry holds", join({flood, global(2, "zxdg_decoration_manager_v1"), kDone}), false},
    };
    // Each case gets its own compositor; its destructor waits for waylandOffers to have closed the
    // connection.
    for (const Case& c : cases) {
        ScriptedCompositor compositor(c.reply);
        EXPECT_EQ(orra::waylandOffers(compositor.path(), "zxdg_decoration_manager_v1", 2000), c.offered)
            << c.what;
    }
}

TEST(WaylandGlobals, ASilentOrMissingCompositorIsNoAnswer) {
    {
        // Reads the requests but never replies, so waylandOffers must give up after its short
        // limit and report false.
        ScriptedCompositor silent({}, false);
        EXPECT_FALSE(orra::waylandOffers(silent.path(), "wl_compositor", 50));
    }
    TempDir dir;
    // No socket exists at this path, so the connection fails at once.
    EXPECT_FALSE(orra::waylandOffers(dir / "none", "wl_compositor"));
    // A 200-character path is longer than a Unix socket address can hold, so it cannot be
    // connected to.
    EXPECT_FALSE(orra::waylandOffers(std::string(200, 'a'), "wl_compositor"));
}

}  // namespace
