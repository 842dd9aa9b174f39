#pragma once

#include <string>

// The colour profile of the display images are converted to.
class DisplayProfile {
public:
    // The ICC profile in the X11 root window's _ICC_PROFILE property (where
    // colour daemons publish the first screen's profile); empty when there is
    // none or the application does not run on X11 (Wayland has no such
    // property). Needs the QGuiApplication.
    static std::string fromX11();
    // Makes the colour manager convert to the display's profile: the X11 one
    // when there is one, else sRGB.
    static void apply();
};
