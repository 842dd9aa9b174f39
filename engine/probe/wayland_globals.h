#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orra {

// The compositor's socket as a Wayland client finds it: WAYLAND_DISPLAY when it
// is a path, else that name ("wayland-0" when unset) in XDG_RUNTIME_DIR; none
// when there is no runtime folder for a relative name. Null strings count as unset.
std::optional<std::string> waylandSocketPath(const char* waylandDisplay, const char* runtimeDir);

// Whether the compositor listening at `socketPath` announces the global
// `interface` ("zxdg_decoration_manager_v1"). Asks over a connection of its own
// (the registry, then a sync to know the list is complete) in the Wayland wire
// format, without the client library. False when it cannot connect, answers
// with anything malformed, sends more than a registry could hold, or has not
// finished within `timeoutMs`.
bool waylandOffers(const std::string& socketPath, std::string_view interface, int timeoutMs = 500);

}  // namespace orra
