#pragma once

#include <string>
#include <vector>

#include "prefs/preference_window.h"

// The Preferences window's view of the granted folders: the process-wide registry of
// MuraPermissionManager, which keeps them in the preference store under "permission".
// Main thread.
class StoredFolderPermissions : public FolderPermissions {
public:
    void accquireAll() override;
    std::vector<std::string> paths() const override;
    void addPath(const std::string& path) override;
    void removePath(const std::string& path) override;
};
