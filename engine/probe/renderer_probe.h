#pragma once

#include <string>
#include <string_view>

#include "engine/probe/renderer_choice.h"

namespace orra {

// The display the application is about to open, before it opens it: `platform`
// is the platform option or QT_QPA_PLATFORM (a list such as "wayland;xcb" counts
// by its first name); without one, a Wayland session (XDG_SESSION_TYPE with
// WAYLAND_DISPLAY) is Wayland, else DISPLAY is X11, else WAYLAND_DISPLAY is
// Wayland. Null and empty strings count as unset.
RendererProbe::Display displayKind(const char* platform, const char* sessionType,
                                   const char* waylandDisplay, const char* x11Display);

// Whether `folder` holds a render node (a character device named renderD*) this
// user can open for reading and writing. Opening one loads no driver.
bool renderNodeReachable(const std::string& folder = "/dev/dri");

// Whether the X server at `displayName` (null: DISPLAY) offers the extension
// `name` ("DRI3"). Asks on a connection of its own; false when none can be made.
bool x11HasExtension(const char* displayName, std::string_view name);

// Everything above for this process, from its environment; `platform` and
// `x11Display` are the platform and display options given on the command line
// (null when none), which win over the environment as they do for Qt.
RendererProbe probeRenderer(const char* platform, const char* x11Display);

}  // namespace orra
