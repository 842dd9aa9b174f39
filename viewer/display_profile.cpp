/*
 * Reads the display's ICC profile from the X11 root window through Qt's native XCB connection and
 * passes it to the colour manager. fromX11 makes two round trips, one to look up the atom and one
 * to read the property, and apply forwards its result, empty or not.
 */
#include "viewer/display_profile.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "engine/platform/color_manager.h"

namespace {

// Profiles are at most a few hundred kilobytes; the colour manager refuses
// larger ones anyway.
constexpr uint32_t kMaxProfileWords = (8u << 20) / 4;

}  // namespace

std::string DisplayProfile::fromX11() {
    // Off X11, or before the application object exists, there is no connection and the result is
    // empty.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return {};
    const char name[] = "_ICC_PROFILE";
    // only_if_exists is 1, so the atom is only looked up and never created; an unknown atom means
    // no program ever set the property.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return {};
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!screens.rem) return {};
    // The length limit counts 32-bit units, so kMaxProfileWords, (8 << 20) / 4 words, allows 8 MiB
    // of profile.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, screens.data->root, atom->atom,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxProfileWords),
                               nullptr),
        &std::free);
    // 8-bit items only; a profile cut off by the length limit is no profile.
    if (!reply || reply->format != 8 || reply->bytes_after != 0) return {};
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       size_t(length));
}

void DisplayProfile::apply() { orra::ColorManager::displayProfile(fromX11()); }
