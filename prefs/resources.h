#pragma once

#include <optional>
#include <string>
#include <string_view>

// The application's resource folder (window files, the control bar's view file,
// icons, themes): share/mura beside the installed executable, else the build
// tree's share/mura (a link to the source's resources/). Main thread.
class Resources {
public:
    Resources() = delete;

    // The folder resources are looked up in. "" when none can be found.
    static std::string root();
    // The icon theme folder beside the resource folder (share/icons).
    // Taken lexically: in a build tree share/mura is a link into the sources.
    static std::string iconsRoot();
    // Makes dir the resource folder from now on ("" restores the default).
    static void root(std::string_view dir);

    // The path of the resource "<name>.<type>" (just "<name>" for an empty
    // type) when it exists as a regular file (symbolic links followed); none
    // otherwise, or when the name climbs out of the folder with "..".
    static std::optional<std::string> path(std::string_view name, std::string_view type);
};
