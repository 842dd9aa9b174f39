#pragma once

#include <string>
#include <string_view>
#include <vector>

// Edits the "[Default Applications]" group of a freedesktop mimeapps.list file:
// which application opens each MIME type by default.
//
// Every other line of the file (comments, other groups, other types, lines
// that are not valid entries, bytes that are not UTF-8) is kept as it stands.
// Files are replaced atomically, so the user's file is either the old one or
// the new one, never a mix and never lost. Main thread (or any one thread).
class MimeApps {
public:
    MimeApps() = delete;

    // The user's list: $XDG_CONFIG_HOME/mimeapps.list, where a relative or
    // empty XDG_CONFIG_HOME means ~/.config. "" when there is no home folder.
    static std::string userFile();

    // The text with desktopId made the first default application of each type:
    // an existing entry "type=a.desktop;" becomes "type=<id>;a.desktop;", a
    // missing one is added to the group, and a missing group is added at the end.
    static std::string withDefault(std::string_view text, const std::vector<std::string>& types,
                                   std::string_view desktopId);

    // Applies withDefault() to the file, creating it (and its folder) if absent.
    // Writes nothing when the file already says so. A symbolic link is followed
    // and its target replaced. False, with the file untouched, when it cannot
    // be read, is not a regular file, is larger than 1 MiB, or cannot be
    // replaced.
    static bool setDefault(const std::string& file, const std::vector<std::string>& types,
                           std::string_view desktopId);
};
