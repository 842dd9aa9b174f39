#pragma once

#include <map>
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
    // When previous is given, it receives each type's entry as it was before (see
    // entries()), also when nothing had to be written.
    static bool setDefault(const std::string& file, const std::vector<std::string>& types,
                           std::string_view desktopId,
                           std::map<std::string, std::string>* previous = nullptr);

    // The value of each type's entry in the "[Default Applications]" groups ("" for a
    // type without one), e.g. {"image/png": "eog.desktop;gimp.desktop;"}.
    static std::map<std::string, std::string> entries(std::string_view text,
                                                      const std::vector<std::string>& types);

    // The text with each type's entry set to the value given: an empty value removes
    // the entry, a new one goes to the first group (added when there is none). A
    // "[Default Applications]" group left with no entry at all is removed.
    static std::string withEntries(std::string_view text,
                                   const std::map<std::string, std::string>& values);

    // Undoes withDefault(): every type whose first default application is still
    // desktopId gets the entry previous holds for it back (none when previous has
    // none); types the user has since given to another application are left alone.
    // Without a previous entry for a type, desktopId alone is taken out of its list.
    static std::string withoutDefault(std::string_view text, const std::vector<std::string>& types,
                                      std::string_view desktopId,
                                      const std::map<std::string, std::string>& previous);

    // Applies withoutDefault() to the file, with the safety of setDefault(). True,
    // writing nothing, when the file does not exist.
    static bool restoreDefault(const std::string& file, const std::vector<std::string>& types,
                               std::string_view desktopId,
                               const std::map<std::string, std::string>& previous);

    // Whether desktopId is the first default application of every one of the types.
    static bool isDefault(std::string_view text, const std::vector<std::string>& types,
                          std::string_view desktopId);

    // Reads the file (empty when it does not exist); false when it cannot be read, is
    // not a regular file or is larger than 1 MiB.
    static bool read(const std::string& file, std::string& text);
};
