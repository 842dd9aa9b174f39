#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/color.h"

class QSettings;

// The application's preferences, usable without a window: the theme with its
// background picture and text colour, the default slide effect, the flag that
// the permission alert has been shown, hexadecimal colours, and registering
// Mura as the default viewer for image types.
//
// Preferences live in the per-user store (an INI file under $XDG_CONFIG_HOME,
// read afresh on every call) with these keys:
//   "theme"                  a theme folder name; "default" when absent
//   "slideEffect"            "Slide", "Fade" or another effect title; "Slide"
//   "permissionAlertPopped"  "yes" or "no"; not popped when absent
//   "permission"             the folders the user granted access to
// A theme is a folder "themes/<name>" among the resources holding bg.png or
// bg.jpg (the background picture) and config.json, a JSON object whose "color"
// is the text colour as a hexadecimal string.
// Main thread.
class QByteArray;

class PreferenceWindow {
public:
    // The per-user store holding every preference key; its file is
    // $XDG_CONFIG_HOME/mura/mura.conf (~/.config when XDG_CONFIG_HOME is unset
    // or relative). Never null.
    static std::unique_ptr<QSettings> store();

    static std::string prefThemeName();
    static void setPrefThemeName(std::string_view name);
    static std::string prefSlideEffect();
    static void setPrefSlideEffect(std::string_view effect);

    // The current theme's bg.png, else bg.jpg; none when it has neither or its
    // name is not a plain folder name.
    static std::optional<std::string> backgroundFile();
    // The current theme's text colour; black when its config.json is missing,
    // not a JSON object, larger than 64 KiB or has no valid "color".
    static orra::Color fontColor();
    // The text colour a theme's config.json text gives; black when it is not a
    // JSON object with a valid "color". Any thread.
    static orra::Color fontColorFromConfig(const QByteArray& json);
    // See prefs/hex_color.h.
    static std::optional<orra::Color> colorFromHex(std::string_view text);

    // True only when the stored value is the string "yes".
    static bool permissionAlertPopped();
    static void setPermissionAlertPopped(bool popped);

    // Makes Mura's desktop entry (kMuraDesktopFile) the default application for
    // JPEG, PNG, GIF, TIFF, ICO, BMP, SVG and TGA images in the user's mimeapps.list. Run
    // at every start; writes only when something changes. False when the list
    // could not be read or written (it is then left as it was).
    static bool associateFileTypes();

    // The folder holding the theme folders ("" when there are no resources).
    static std::string themesFolder();
};
