#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

// The folders the user has granted Mura access to (the permission list of the
// Preferences window), stored in the preference store under "permission".
//
// Linux has no sandbox grants: the token kept for a folder is its path, and starting
// or stopping access changes nothing. Starting access reports whether the folder can
// be read now, so a folder that cannot is named in the log at launch. A stored folder
// that no longer exists is skipped when loading and dropped at the next save.
//
// Log lines go to the system log (syslog) and to Mura's own log. Class operations
// over one process-wide registry; main thread only.
class MuraPermissionManager {
public:
    MuraPermissionManager() = delete;

    // Folder path -> the token through which access is held. Null before the first
    // accquireAll() and after releaseAll().
    static const std::map<std::string, std::string>* urls();

    // (Re)loads the registry from the stored list and starts access to each folder;
    // "Accessed: 0 <path>" is logged for a folder that cannot be read.
    static void accquireAll();
    // Stops access to every folder and drops the registry.
    static void releaseAll();
    // Replaces the registry with the stored folders that still exist (no access
    // started).
    static void loadUrls();
    // Writes the stored list from the registry. A folder whose token cannot be made
    // (it is gone) is logged, reported through the error handler and left out.
    static void saveUrls();
    // Registers a granted folder, starts access and saves; nothing when the path is
    // already registered. Loads the registry first when there is none, so the stored
    // list never loses folders.
    static void addPath(std::string_view path);
    // Stops access to a registered folder, unregisters it and saves.
    static void removePath(std::string_view path);

    // Shows a failed save to the user; the application installs an alert. Without
    // one, the log line is the only report.
    static void setErrorHandler(std::function<void(const std::string& message)> handler);
};
