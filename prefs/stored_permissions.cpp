/*
 * Adapts the static MuraPermissionManager registry to the FolderPermissions interface: each method
 * forwards to it, and paths() returns the keys of its url entries.
 */
#include "prefs/stored_permissions.h"

#include "prefs/permission_manager.h"

void StoredFolderPermissions::accquireAll() { MuraPermissionManager::accquireAll(); }

std::vector<std::string> StoredFolderPermissions::paths() const {
    std::vector<std::string> out;
    // urls() can return null, and then the list is empty; otherwise it holds each entry's first
    // member, in the registry's own iteration order.
    if (const auto* urls = MuraPermissionManager::urls()) {
        out.reserve(urls->size());
        for (const auto& entry : *urls) out.push_back(entry.first);
    }
    return out;
}

void StoredFolderPermissions::addPath(const std::string& path) {
    MuraPermissionManager::addPath(path);
}

void StoredFolderPermissions::removePath(const std::string& path) {
    MuraPermissionManager::removePath(path);
}
