/*
 * Finds out, without loading GL, what the display and graphics hardware offer. displayKind picks
 * the display from the platform option and the environment, renderNodeReachable looks for a render
 * device this user can open, and x11HasExtension asks the X server about one extension.
 * probeRenderer runs them in that order and asks about DRI3 only for X11 with a node found,
 * filling the RendererProbe that chooseBackend reads.
 */
#include "engine/probe/renderer_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace orra {

namespace {

// Null and empty strings both count as unset.
bool given(const char* s) { return s && *s; }

}  // namespace

RendererProbe::Display displayKind(const char* platform, const char* sessionType,
                                   const char* waylandDisplay, const char* x11Display) {
    using Display = RendererProbe::Display;
    if (given(platform)) {
        std::string_view name(platform);
        // Only the first platform name counts, cut at ';' or ':': "wayland-egl:opt;xcb" becomes
        // "wayland-egl", which is Wayland.
        name = name.substr(0, name.find_first_of(";:"));
        if (name == "xcb") return Display::X11;
        if (name.starts_with("wayland")) return Display::Wayland;
        // A named platform that is neither xcb nor Wayland, such as offscreen, is Other; the
        // environment is then not read at all.
        return Display::Other;
    }
    // When both DISPLAY and WAYLAND_DISPLAY are set, only XDG_SESSION_TYPE=wayland picks Wayland;
    // otherwise X11 wins.
    if (given(waylandDisplay) && given(sessionType) && std::strcmp(sessionType, "wayland") == 0)
        return Display::Wayland;
    if (given(x11Display)) return Display::X11;
    if (given(waylandDisplay)) return Display::Wayland;
    return Display::None;
}

bool renderNodeReachable(const std::string& folder) {
    // closedir runs when dir leaves scope, on every return path.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        // Only names beginning with renderD are tried, so card nodes and the . entries are
        // skipped.
        if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
        const std::string path = folder + "/" + entry->d_name;
        // Non-blocking, and only a character device counts: a stray file or FIFO
        // of that name is not a graphics card.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        // A node this user cannot open is skipped, and the search goes on with the next entry.
        if (fd < 0) continue;
        struct stat st;
        const bool device = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
        ::close(fd);
        if (device) return true;
    }
    return false;
}

bool x11HasExtension(const char* displayName, std::string_view name) {
    // xcb_connect returns a connection object even when it fails, so the result is tested with
    // xcb_connection_has_error and is always disconnected.
    xcb_connection_t* connection = xcb_connect(displayName, nullptr);
    bool present = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_query_extension_cookie_t cookie =
            xcb_query_extension(connection, static_cast<uint16_t>(name.size()), name.data());
        // A null reply means the query failed and present stays false; xcb allocates the reply
        // with malloc, so it is released with free.
        if (xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr)) {
            present = reply->present != 0;
            std::free(reply);
        }
    }
    xcb_disconnect(connection);
    return present;
}

RendererProbe probeRenderer(const char* platform, const char* x11Display) {
    RendererProbe probe;
    // Each option replaces only its own variable; XDG_SESSION_TYPE and WAYLAND_DISPLAY are always
    // read from the environment.
    probe.display = displayKind(given(platform) ? platform : std::getenv("QT_QPA_PLATFORM"),
                                std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"),
                                given(x11Display) ? x11Display : std::getenv("DISPLAY"));
    probe.renderNode = renderNodeReachable();
    // Without a render node there is no hardware renderer for DRI3 to reach.
    if (probe.display == RendererProbe::Display::X11 && probe.renderNode)
        probe.dri3 = x11HasExtension(given(x11Display) ? x11Display : nullptr, "DRI3");
    return probe;
}

}  // namespace orra
